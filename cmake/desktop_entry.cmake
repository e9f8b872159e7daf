# Writes the launcher's entry at install time, when the prefix is known. The prefix is quoted the way the
# desktop entry format asks: inside the Exec line's quotes `"`, `` ` ``, `$` and `\` take a backslash,
# a `%` is doubled (it would start a field code), and the value's own escaping then doubles every
# backslash, as it does in the Icon value. Expects KIROVA_ENTRY_IN, KIROVA_ENTRY_OUT, KIROVA_ENTRY_PREFIX,
# KIROVA_ENTRY_ICON (relative to the prefix) and KIROVA_APP_NAME.
if(KIROVA_ENTRY_PREFIX MATCHES "[\t\r\n]")
  message(FATAL_ERROR "the install prefix holds a tab or a line break, which a desktop entry can't name")
endif()
set(program "${KIROVA_ENTRY_PREFIX}/current/bin/lumetra")
string(REPLACE "\\" "\\\\" quoted "${program}")
string(REPLACE "\"" "\\\"" quoted "${quoted}")
string(REPLACE "`" "\\`" quoted "${quoted}")
string(REPLACE "$" "\\$" quoted "${quoted}")
string(REPLACE "%" "%%" quoted "${quoted}")
string(REPLACE "\\" "\\\\" quoted "${quoted}")
set(KIROVA_EXEC "\"${quoted}\"")
string(REPLACE "\\" "\\\\" KIROVA_ICON "${KIROVA_ENTRY_PREFIX}/${KIROVA_ENTRY_ICON}")
configure_file("${KIROVA_ENTRY_IN}" "${KIROVA_ENTRY_OUT}" @ONLY)
