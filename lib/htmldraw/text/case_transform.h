// text-transform's full case mappings, as ICU has them: one character may become several ("ß" → "SS"),
// the language tailors them (Turkish dotted i, Greek capitals without accents), and capitalize titles the
// first letter of each word as ICU's word breaks find words.
#pragma once

#include <string>
#include <string_view>

namespace htmldraw::text {

enum class CaseTransform { uppercase, lowercase, capitalize };

// UTF-8 in and out; `language` is a BCP 47 tag ("el", "tr-TR") or empty. Bytes that aren't UTF-8 stay
// as they are.
std::string transform_case(std::string_view utf8, CaseTransform transform, std::string_view language);

}  // namespace htmldraw::text
