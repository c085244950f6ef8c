// Runs MuPDF code under MuPDF's own error handling (setjmp/longjmp). The body must hold no C++
// object with a destructor across a MuPDF call and must not throw C++ exceptions: a MuPDF
// error unwinds it with longjmp, which skips destructors and would corrupt MuPDF's error stack
// if a C++ exception crossed it.
#pragma once

#include <mupdf/fitz.h>

namespace CorPdfium {

template <class Body>
bool mupdf_guard(fz_context* ctx, Body&& body) {
    volatile bool ok = true;
    fz_try(ctx) {
        body();
    }
    fz_catch(ctx) {
        ok = false;
    }
    return ok;
}

}  // namespace CorPdfium
