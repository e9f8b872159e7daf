/*
 * Changes the case of UTF-8 text through an ICU case map opened for the language, writing into a
 * buffer sized by estimate and regrown once if ICU reports overflow; when ICU fails, the text
 * comes back unchanged.
 */
#include "htmldraw/text/case_transform.h"

#include <unicode/ucasemap.h>
#include <unicode/uloc.h>

#include <memory>

namespace htmldraw::text {

std::string transform_case(std::string_view utf8, CaseTransform transform, std::string_view language) {
  if (utf8.empty()) return {};
  // ICU's locale ids write '_' where the tag has '-'.
  std::string locale(language.substr(0, 32));
  for (char& c : locale)
    if (c == '-') c = '_';
  UErrorCode status = U_ZERO_ERROR;
  // Capitalize changes only the first letter of a word; the rest keeps its case.
  const uint32_t options = transform == CaseTransform::capitalize ? U_TITLECASE_NO_LOWERCASE : 0;
  std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open(locale.c_str(), options, &status),
                                                           &ucasemap_close);
  if (U_FAILURE(status)) return std::string(utf8);
  // Room for growth, so that one pass normally does: 7 bytes of input get 7 × 3 + 16 = 37.
  std::string out(utf8.size() * 3 + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    // ICU calls return at once when handed a failed status, so the overflow from the first attempt
    // must be cleared.
    status = U_ZERO_ERROR;
    const auto capacity = static_cast<int32_t>(out.size());
    const auto length = static_cast<int32_t>(utf8.size());
    int32_t written = 0;
    switch (transform) {
      case CaseTransform::uppercase:
        written = ucasemap_utf8ToUpper(map.get(), out.data(), capacity, utf8.data(), length, &status);
        break;
      case CaseTransform::lowercase:
        written = ucasemap_utf8ToLower(map.get(), out.data(), capacity, utf8.data(), length, &status);
        break;
      case CaseTransform::capitalize:
        written = ucasemap_utf8ToTitle(map.get(), out.data(), capacity, utf8.data(), length, &status);
        break;
    }
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      // On overflow `written` is the full length needed; the extra byte leaves room for ICU's
      // terminating NUL.
      out.assign(static_cast<std::size_t>(written) + 1, '\0');
      continue;
    }
    if (U_FAILURE(status)) return std::string(utf8);
    out.resize(static_cast<std::size_t>(written));
    return out;
  }
  // Reached only if the second attempt overflows too.
  return std::string(utf8);
}

}  // namespace htmldraw::text
