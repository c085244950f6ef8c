/* The PDFium functions this system calls, provided by libcorvane_pdfium.so, our own library
 * built on MuPDF. Declared with PDFium's calling conventions: opaque handles, FPDF_BOOL results
 * (non-zero is success), 0-based page indexes, colours as 0-255 channels, points for page
 * sizes. Only these functions are exported; MuPDF stays hidden inside the library.
 *
 * Every function may be called from any thread; calls are serialised inside the library. The
 * library must be initialised (FPDF_InitLibrary) before the first other call. */
#ifndef CORVANE_FPDF_ON_MUPDF_PDFIUM_API_H
#define CORVANE_FPDF_ON_MUPDF_PDFIUM_API_H

#include <stddef.h>

#if defined(CORVANE_PDFIUM_BUILDING)
#define FPDF_EXPORT __attribute__((visibility("default")))
#else
#define FPDF_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef int FPDF_BOOL;
typedef unsigned long FPDF_DWORD;
typedef const char* FPDF_STRING;     /* a file path, UTF-8 */
typedef const char* FPDF_BYTESTRING; /* a password or a page range, NUL-terminated */

typedef struct CorPdfiumDocument* FPDF_DOCUMENT;
typedef struct CorPdfiumPage* FPDF_PAGE;
typedef struct CorPdfiumPageObject* FPDF_PAGEOBJECT;
typedef const struct CorPdfiumPathPoint* FPDF_PATHSEGMENT;
typedef struct CorPdfiumBitmap* FPDF_BITMAP;

typedef struct FS_MATRIX_ {
    float a, b, c, d, e, f;
} FS_MATRIX;

/* The sink of FPDF_SaveAsCopy: `version` must be 1; WriteBlock receives the file in order and
 * returns non-zero when it has taken the block, 0 to stop the save. */
typedef struct FPDF_FILEWRITE_ {
    int version;
    int (*WriteBlock)(struct FPDF_FILEWRITE_* self, const void* data, unsigned long size);
} FPDF_FILEWRITE;

/* FPDF_GetLastError codes. */
#define FPDF_ERR_SUCCESS 0
#define FPDF_ERR_UNKNOWN 1
#define FPDF_ERR_FILE 2
#define FPDF_ERR_FORMAT 3
#define FPDF_ERR_PASSWORD 4
#define FPDF_ERR_SECURITY 5
#define FPDF_ERR_PAGE 6

/* FPDF_RenderPageBitmap flags. */
#define FPDF_ANNOT 0x01
#define FPDF_REVERSE_BYTE_ORDER 0x10 /* samples in RGB(A) order instead of BGR(A) */
#define FPDF_NO_CATCH 0x100

/* Bitmap formats: bytes per pixel 1, 3, 4, 4, 4; B, G, R order; 4 and 5 carry alpha, 5 premultiplied. */
#define FPDFBitmap_Unknown 0
#define FPDFBitmap_Gray 1
#define FPDFBitmap_BGR 2
#define FPDFBitmap_BGRx 3
#define FPDFBitmap_BGRA 4
#define FPDFBitmap_BGRA_Premul 5

/* Page object types. */
#define FPDF_PAGEOBJ_UNKNOWN 0
#define FPDF_PAGEOBJ_TEXT 1
#define FPDF_PAGEOBJ_PATH 2
#define FPDF_PAGEOBJ_IMAGE 3
#define FPDF_PAGEOBJ_SHADING 4
#define FPDF_PAGEOBJ_FORM 5

/* Path segment types: a Bezier curve is three FPDF_SEGMENT_BEZIERTO segments (two control
 * points, then the end point). */
#define FPDF_SEGMENT_UNKNOWN -1
#define FPDF_SEGMENT_LINETO 0
#define FPDF_SEGMENT_BEZIERTO 1
#define FPDF_SEGMENT_MOVETO 2

#define FPDF_FILLMODE_NONE 0
#define FPDF_FILLMODE_ALTERNATE 1 /* even-odd */
#define FPDF_FILLMODE_WINDING 2   /* non-zero */

#define FPDF_LINECAP_BUTT 0
#define FPDF_LINECAP_ROUND 1
#define FPDF_LINECAP_PROJECTING_SQUARE 2
#define FPDF_LINEJOIN_MITER 0
#define FPDF_LINEJOIN_ROUND 1
#define FPDF_LINEJOIN_BEVEL 2

/* FPDF_SaveAsCopy flags. */
#define FPDF_INCREMENTAL 1
#define FPDF_NO_INCREMENTAL 2
#define FPDF_REMOVE_SECURITY 3

/* Library. InitLibrary may be called more than once; DestroyLibrary releases the library once
 * the documents still open have been closed. */
FPDF_EXPORT void FPDF_InitLibrary(void);
FPDF_EXPORT void FPDF_DestroyLibrary(void);

/* Documents. A memory document reads the caller's buffer in place: it must outlive the handle. */
FPDF_EXPORT FPDF_DOCUMENT FPDF_LoadDocument(FPDF_STRING file_path, FPDF_BYTESTRING password);
FPDF_EXPORT FPDF_DOCUMENT FPDF_LoadMemDocument(const void* data_buf, int size, FPDF_BYTESTRING password);
FPDF_EXPORT FPDF_DOCUMENT FPDF_LoadMemDocument64(const void* data_buf, size_t size, FPDF_BYTESTRING password);
FPDF_EXPORT FPDF_DOCUMENT FPDF_CreateNewDocument(void);
FPDF_EXPORT void FPDF_CloseDocument(FPDF_DOCUMENT document);
FPDF_EXPORT int FPDF_GetPageCount(FPDF_DOCUMENT document);
/* The error of the last failed load on the calling thread. */
FPDF_EXPORT unsigned long FPDF_GetLastError(void);
/* This layer's own: why the calling thread's last FPDF_SaveAsCopy, FPDF_ImportPages, document
 * load (FPDF_LoadDocument, FPDF_LoadMemDocument, FPDF_LoadMemDocument64) or FPDF_LoadPage failed,
 * as UTF-8 text ("a password is needed", "the bytes are not a PDF", "the file has no page tree",
 * ...; empty after one that succeeded). Returns the bytes the text takes with its NUL, and copies
 * it there when `buflen` is at least that. */
FPDF_EXPORT unsigned long FPDF_GetLastFailureReason(char* buffer, unsigned long buflen);

/* Copies the pages named by `pagerange` ("1,3,5-7", 1-based; null for all) from `src_doc` into
 * `dest_doc`, the first at `index`, in range order. */
FPDF_EXPORT FPDF_BOOL FPDF_ImportPages(FPDF_DOCUMENT dest_doc, FPDF_DOCUMENT src_doc, FPDF_BYTESTRING pagerange,
                                       int index);
/* Writes a complete file (objects that nothing reaches are left out) through `file_write`. */
FPDF_EXPORT FPDF_BOOL FPDF_SaveAsCopy(FPDF_DOCUMENT document, FPDF_FILEWRITE* file_write, FPDF_DWORD flags);

/* Pages. */
FPDF_EXPORT FPDF_PAGE FPDF_LoadPage(FPDF_DOCUMENT document, int page_index);
FPDF_EXPORT void FPDF_ClosePage(FPDF_PAGE page);
/* The size of the page as displayed: its CropBox within its MediaBox, /Rotate applied. */
FPDF_EXPORT float FPDF_GetPageWidthF(FPDF_PAGE page);
FPDF_EXPORT float FPDF_GetPageHeightF(FPDF_PAGE page);

/* The objects of the page's own content stream in drawing order. */
FPDF_EXPORT int FPDFPage_CountObjects(FPDF_PAGE page);
FPDF_EXPORT FPDF_PAGEOBJECT FPDFPage_GetObject(FPDF_PAGE page, int index);
/* Detaches the object; the caller then owns it (FPDFPageObj_Destroy). */
FPDF_EXPORT FPDF_BOOL FPDFPage_RemoveObject(FPDF_PAGE page, FPDF_PAGEOBJECT page_object);
/* Appends an object that no page owns; the page takes ownership. */
FPDF_EXPORT void FPDFPage_InsertObject(FPDF_PAGE page, FPDF_PAGEOBJECT page_object);
/* Writes the page's content anew from its objects. */
FPDF_EXPORT FPDF_BOOL FPDFPage_GenerateContent(FPDF_PAGE page);

/* Page objects. Bounds and matrices are in PDF user space. */
FPDF_EXPORT int FPDFPageObj_GetType(FPDF_PAGEOBJECT page_object);
FPDF_EXPORT FPDF_BOOL FPDFPageObj_GetBounds(FPDF_PAGEOBJECT page_object, float* left, float* bottom, float* right,
                                            float* top);
FPDF_EXPORT FPDF_BOOL FPDFPageObj_GetMatrix(FPDF_PAGEOBJECT page_object, FS_MATRIX* matrix);
FPDF_EXPORT FPDF_BOOL FPDFPageObj_GetFillColor(FPDF_PAGEOBJECT page_object, unsigned int* R, unsigned int* G,
                                               unsigned int* B, unsigned int* A);
FPDF_EXPORT FPDF_BOOL FPDFPageObj_GetStrokeColor(FPDF_PAGEOBJECT page_object, unsigned int* R, unsigned int* G,
                                                 unsigned int* B, unsigned int* A);
FPDF_EXPORT FPDF_BOOL FPDFPageObj_GetStrokeWidth(FPDF_PAGEOBJECT page_object, float* width);
FPDF_EXPORT int FPDFPageObj_GetLineCap(FPDF_PAGEOBJECT page_object);
FPDF_EXPORT int FPDFPageObj_GetLineJoin(FPDF_PAGEOBJECT page_object);
FPDF_EXPORT FPDF_BOOL FPDFPageObj_GetDashPhase(FPDF_PAGEOBJECT page_object, float* phase);
FPDF_EXPORT int FPDFPageObj_GetDashCount(FPDF_PAGEOBJECT page_object);
FPDF_EXPORT FPDF_BOOL FPDFPageObj_GetDashArray(FPDF_PAGEOBJECT page_object, float* dash_array, size_t dash_count);
/* Frees an object that no page owns (one still on a page is left alone). */
FPDF_EXPORT void FPDFPageObj_Destroy(FPDF_PAGEOBJECT page_object);
FPDF_EXPORT FPDF_PAGEOBJECT FPDFPageObj_NewImageObj(FPDF_DOCUMENT document);
/* Applies a b c d e f after the object's own matrix. */
FPDF_EXPORT void FPDFPageObj_Transform(FPDF_PAGEOBJECT page_object, double a, double b, double c, double d, double e,
                                       double f);
/* Makes `bitmap` the image of `image_object` (pages may be null: nothing is cached per page). */
FPDF_EXPORT FPDF_BOOL FPDFImageObj_SetBitmap(FPDF_PAGE* pages, int count, FPDF_PAGEOBJECT image_object,
                                             FPDF_BITMAP bitmap);

/* Paths. */
FPDF_EXPORT FPDF_BOOL FPDFPath_GetDrawMode(FPDF_PAGEOBJECT path, int* fillmode, FPDF_BOOL* stroke);
FPDF_EXPORT int FPDFPath_CountSegments(FPDF_PAGEOBJECT path);
FPDF_EXPORT FPDF_PATHSEGMENT FPDFPath_GetPathSegment(FPDF_PAGEOBJECT path, int index);
FPDF_EXPORT FPDF_BOOL FPDFPathSegment_GetPoint(FPDF_PATHSEGMENT segment, float* x, float* y);
FPDF_EXPORT int FPDFPathSegment_GetType(FPDF_PATHSEGMENT segment);
FPDF_EXPORT FPDF_BOOL FPDFPathSegment_GetClose(FPDF_PATHSEGMENT segment);

/* Bitmaps. With `first_scan` null the library allocates the buffer (zeroed) and chooses the
 * stride; otherwise it uses the caller's buffer of `stride`-byte rows. */
FPDF_EXPORT FPDF_BITMAP FPDFBitmap_CreateEx(int width, int height, int format, void* first_scan, int stride);
/* Fills a rectangle with `color` given as 0xAARRGGBB. */
FPDF_EXPORT FPDF_BOOL FPDFBitmap_FillRect(FPDF_BITMAP bitmap, int left, int top, int width, int height,
                                          FPDF_DWORD color);
FPDF_EXPORT int FPDFBitmap_GetFormat(FPDF_BITMAP bitmap);
FPDF_EXPORT int FPDFBitmap_GetStride(FPDF_BITMAP bitmap);
FPDF_EXPORT void* FPDFBitmap_GetBuffer(FPDF_BITMAP bitmap);
FPDF_EXPORT void FPDFBitmap_Destroy(FPDF_BITMAP bitmap);
/* Renders the page into the pixel rectangle start_x, start_y, size_x, size_y of the bitmap,
 * turned clockwise by `rotate` quarter turns; FPDF_ANNOT draws the annotations too. */
/* Rendering stops, leaving the rest of the page undrawn, at a JBIG2 image whose segments declare
   more decoding work than its size allows; FPDF_GetLastError then gives FPDF_ERR_FORMAT (and
   FPDF_ERR_SUCCESS after a rendering that drew everything). */
FPDF_EXPORT void FPDF_RenderPageBitmap(FPDF_BITMAP bitmap, FPDF_PAGE page, int start_x, int start_y, int size_x,
                                       int size_y, int rotate, int flags);
/* Like FPDF_RenderPageBitmap for a bitmap holding a window of the page (negative start offsets
   place the page's pixel (-start_x, -start_y) at the bitmap's top left): only the window is
   drawn. Returns false, the bitmap's content then unspecified, as soon as the window's pixels
   could differ from the same pixels of a drawing of the whole page (an image, shading, pattern
   or Type 3 text reaching across the window's edge): the caller then draws the whole page. */
FPDF_EXPORT FPDF_BOOL FPDF_RenderPageBitmapExactWindow(FPDF_BITMAP bitmap, FPDF_PAGE page, int start_x, int start_y,
                                                       int size_x, int size_y, int rotate, int flags);
/* Like FPDF_RenderPageBitmap (and, with exact_window, FPDF_RenderPageBitmapExactWindow), with
   the page drawn at `scale` pixels per point on both axes as MuPDF draws it at that resolution:
   the page's top-left corner on the pixel grid's origin, its extent not rounded to whole pixels
   (FPDF_RenderPageBitmap stretches the page onto the whole pixels asked for). The bitmap holds
   the pixels from (-start_x, -start_y) of that grid. */
FPDF_EXPORT FPDF_BOOL FPDF_RenderPageBitmapAtScale(FPDF_BITMAP bitmap, FPDF_PAGE page, int start_x, int start_y,
                                                   float scale, int rotate, int flags, FPDF_BOOL exact_window);

#ifdef __cplusplus
}
#endif

#endif /* CORVANE_FPDF_ON_MUPDF_PDFIUM_API_H */
