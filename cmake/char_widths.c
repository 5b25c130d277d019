/* Writes, as C++ source, a utf8proc_charwidth() that answers as the build
   machine's utf8proc does, from a table of the runs of code points whose
   width is not 1: for a build whose target has no utf8proc of its own. */
#include <stdio.h>
#include <utf8proc.h>

int main(void) {
  printf("// Made by cmake/char_widths.c from the build machine's utf8proc %s.\n", utf8proc_version());
  puts("#include <utf8proc.h>\n\n#include <algorithm>\n#include <iterator>\n\nnamespace {\n");
  puts("struct Run {\n  utf8proc_int32_t first;\n  utf8proc_int32_t last;\n  int width;\n};\n");
  puts("constexpr Run kRuns[] = {");
  utf8proc_int32_t first = 0;
  int width = utf8proc_charwidth(0);
  for (utf8proc_int32_t code = 1; code <= 0x110000; ++code) {
    const int next = code <= 0x10FFFF ? utf8proc_charwidth(code) : -1;
    if (next == width) continue;
    if (width != 1) printf("    {0x%X, 0x%X, %d},\n", (unsigned)first, (unsigned)(code - 1), width);
    first = code;
    width = next;
  }
  puts("};\n\n}  // namespace\n");
  puts("int utf8proc_charwidth(utf8proc_int32_t code) {");
  puts("  const Run* run = std::upper_bound(std::begin(kRuns), std::end(kRuns), code,");
  puts("                                    [](utf8proc_int32_t c, const Run& r) { return c < r.first; });");
  puts("  if (run == std::begin(kRuns)) return 1;");
  puts("  --run;");
  puts("  return code <= run->last ? run->width : 1;");
  puts("}");
  return 0;
}
