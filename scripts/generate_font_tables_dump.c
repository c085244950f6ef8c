/* Dumps the CMap tables and the four standard encodings that the MuPDF library carries, as
 * plain text for scripts/generate_font_tables.py. Built and run by
 * scripts/generate_font_tables.sh; it is a build-time tool only, the engine never links MuPDF's
 * PDF layer.
 *
 * Output lines (all numbers decimal):
 *   cmap NAME USECMAP|- WMODE      start of one CMap
 *   cs BYTES LOW HIGH              one codespace range
 *   r LOW HIGH OUT                 one 16-bit range
 *   x LOW HIGH OUT                 one 32-bit range
 *   m LOW POOL_INDEX               one one-to-many entry
 *   pool V V V ...                 the pool the one-to-many entries point into
 *   end
 *   encoding NAME                  start of one encoding, then 256 lines "e CODE NAME|-"
 */
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
#include <stdio.h>

static const char* const kCMapNames[] = {
    "Adobe-CNS1-UCS2", "Adobe-GB1-UCS2", "Adobe-Japan1-UCS2", "Adobe-Korea1-UCS2", "Identity-H", "Identity-V",
};

static int dump_cmap(fz_context* ctx, const char* name) {
    pdf_cmap* volatile cmap = NULL;
    fz_try(ctx) { cmap = pdf_load_builtin_cmap(ctx, name); }
    fz_catch(ctx) { cmap = NULL; }
    if (!cmap) {
        fprintf(stderr, "CMap %s is not in the library\n", name);
        return 1;
    }
    printf("cmap %s %s %d\n", name, cmap->usecmap_name[0] ? cmap->usecmap_name : "-", cmap->wmode);
    for (int i = 0; i < cmap->codespace_len; i++)
        printf("cs %d %u %u\n", cmap->codespace[i].n, cmap->codespace[i].low, cmap->codespace[i].high);
    for (int i = 0; i < cmap->rlen; i++)
        printf("r %u %u %u\n", cmap->ranges[i].low, cmap->ranges[i].high, cmap->ranges[i].out);
    for (int i = 0; i < cmap->xlen; i++)
        printf("x %u %u %u\n", cmap->xranges[i].low, cmap->xranges[i].high, cmap->xranges[i].out);
    for (int i = 0; i < cmap->mlen; i++)
        printf("m %u %u\n", cmap->mranges[i].low, cmap->mranges[i].out);
    printf("pool");
    for (int i = 0; i < cmap->dlen; i++) printf(" %d", cmap->dict[i]);
    printf("\nend\n");
    pdf_drop_cmap(ctx, cmap);
    return 0;
}

static void dump_encoding(const char* name, const char* const* table) {
    printf("encoding %s\n", name);
    for (int code = 0; code < 256; code++)
        printf("e %d %s\n", code, table[code] && table[code][0] ? table[code] : "-");
}

int main(void) {
    fz_context* ctx = fz_new_context(NULL, NULL, FZ_STORE_UNLIMITED);
    if (!ctx) return 1;
    int failures = 0;
    for (size_t i = 0; i < sizeof(kCMapNames) / sizeof(kCMapNames[0]); i++)
        failures += dump_cmap(ctx, kCMapNames[i]);
    dump_encoding("StandardEncoding", fz_glyph_name_from_adobe_standard);
    dump_encoding("MacRomanEncoding", fz_glyph_name_from_mac_roman);
    dump_encoding("WinAnsiEncoding", fz_glyph_name_from_win_ansi);
    dump_encoding("MacExpertEncoding", fz_glyph_name_from_mac_expert);
    fz_drop_context(ctx);
    return failures ? 1 : 0;
}
