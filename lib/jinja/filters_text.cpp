// Built-in filters on text: case, padding, indentation, replacing, truncation, tags, words, URLs and JSON.
#include <cmath>

#include <fmt/core.h>

#include "jinja/internal/filter_util.h"
#include "jinja/internal/text.h"

namespace jinja::internal {
namespace {

// Keeps a safe input safe: the text filters of Jinja return markup for markup.
Value like(const Value& input, std::string s) {
  return input.is_safe() ? Value::from_safe_string(std::move(s)) : Value::from_string(std::move(s));
}

std::vector<std::string> split_lines(std::string_view s) {
  std::vector<std::string> lines;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t j = s.find('\n', i);
    if (j == std::string_view::npos) {
      lines.emplace_back(s.substr(i));
      break;
    }
    lines.emplace_back(s.substr(i, j - i));
    i = j + 1;
  }
  return lines;
}

std::string unescape_html(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    std::size_t semi = s.find(';', i);
    if (semi == std::string_view::npos || semi - i > 10) {
      out += s[i];
      continue;
    }
    std::string_view ent = s.substr(i + 1, semi - i - 1);
    std::string rep;
    if (ent == "amp")
      rep = "&";
    else if (ent == "lt")
      rep = "<";
    else if (ent == "gt")
      rep = ">";
    else if (ent == "quot")
      rep = "\"";
    else if (ent == "apos")
      rep = "'";
    else if (ent == "nbsp")
      rep = "\xC2\xA0";
    else if (!ent.empty() && ent[0] == '#') {
      unsigned long cp = ent.size() > 1 && (ent[1] == 'x' || ent[1] == 'X')
                             ? std::strtoul(std::string(ent.substr(2)).c_str(), nullptr, 16)
                             : std::strtoul(std::string(ent.substr(1)).c_str(), nullptr, 10);
      if (cp > 0 && cp < 0x110000) append_utf8(rep, static_cast<char32_t>(cp));
    }
    if (rep.empty()) {
      out += s[i];
      continue;
    }
    out += rep;
    i = semi;
  }
  return out;
}

bool is_word_byte(unsigned char c) { return std::isalnum(c) || c == '_' || c >= 0x80; }

// JSON as Python's json.dumps(sort_keys=True) writes it, with <, >, & and ' escaped for HTML.
void write_json(std::string& out, const Value& v, int indent, int level) {
  auto newline = [&](int l) {
    if (indent < 0) return;
    out += '\n';
    out.append(static_cast<std::size_t>(indent * l), ' ');
  };
  auto item_sep = indent < 0 ? ", " : ",";
  switch (v.kind()) {
    case Value::Kind::undefined:
    case Value::Kind::none:
      out += "null";
      return;
    case Value::Kind::boolean:
      out += *v.as_bool() ? "true" : "false";
      return;
    case Value::Kind::i64:
    case Value::Kind::u64:
      out += v.repr();
      return;
    case Value::Kind::f64: {
      double d = *v.as_f64();
      out += std::isnan(d) ? "NaN" : std::isinf(d) ? (d < 0 ? "-Infinity" : "Infinity") : python_float(d);
      return;
    }
    case Value::Kind::string: {
      out += '"';
      const std::string& s = *v.as_string();
      for (std::size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        switch (c) {
          case '"':
            out += "\\\"";
            break;
          case '\\':
            out += "\\\\";
            break;
          case '\n':
            out += "\\n";
            break;
          case '\r':
            out += "\\r";
            break;
          case '\t':
            out += "\\t";
            break;
          case '\b':
            out += "\\b";
            break;
          case '\f':
            out += "\\f";
            break;
          case '<':
            out += "\\u003c";
            break;
          case '>':
            out += "\\u003e";
            break;
          case '&':
            out += "\\u0026";
            break;
          case '\'':
            out += "\\u0027";
            break;
          default:
            if (c < 0x20) {
              out += fmt::format("\\u{:04x}", c);
            } else if (c < 0x80) {
              out += static_cast<char>(c);
            } else {
              // Decode one UTF-8 sequence and write it as \uXXXX (a surrogate pair above the BMP).
              std::size_t at = i;
              auto cp = static_cast<std::uint32_t>(decode_utf8(s, at));
              i = at - 1;
              if (cp >= 0x10000) {
                cp -= 0x10000;
                out += fmt::format("\\u{:04x}\\u{:04x}", 0xD800 + (cp >> 10), 0xDC00 + (cp & 0x3FF));
              } else {
                out += fmt::format("\\u{:04x}", cp);
              }
            }
        }
      }
      out += '"';
      return;
    }
    case Value::Kind::list: {
      auto& items = *v.as_list();
      if (items.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += item_sep;
        newline(level + 1);
        write_json(out, items[i], indent, level + 1);
      }
      newline(level);
      out += ']';
      return;
    }
    case Value::Kind::map: {
      std::vector<const ValueMap::Entry*> entries;
      for (auto& e : *v.as_map()) entries.push_back(&e);
      std::stable_sort(entries.begin(), entries.end(), [](auto* a, auto* b) {
        auto c = order(a->first, b->first);
        return c && *c < 0;
      });
      if (entries.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i) out += item_sep;
        newline(level + 1);
        write_json(out,
                   entries[i]->first.is_string() ? entries[i]->first
                                                 : Value::from_string(entries[i]->first.to_string()),
                   indent, level + 1);
        out += ": ";
        write_json(out, entries[i]->second, indent, level + 1);
      }
      newline(level);
      out += '}';
      return;
    }
    case Value::Kind::callable:
    case Value::Kind::object:
      out += "null";
      return;
  }
}

std::string url_quote(std::string_view s, std::string_view safe) {
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '_' || c == '.' || c == '-' || c == '~' ||
        safe.find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

// Query-string form: spaces as "+".
std::string url_quote_plus(std::string_view s) { return replace_text(url_quote(s, " "), " ", "+", -1); }

}  // namespace

void add_text_filters(FilterTable& t) {
  t["upper"] = [](State&, const Value& v, const Args&) -> Result<Value> {
    return like(v, upper_text(v.to_string()));
  };
  t["lower"] = [](State&, const Value& v, const Args&) -> Result<Value> {
    return like(v, lower_text(v.to_string()));
  };
  t["capitalize"] = [](State&, const Value& v, const Args&) -> Result<Value> {
    return like(v, capitalize_text(v.to_string()));
  };
  t["title"] = [](State&, const Value& v, const Args&) -> Result<Value> {
    // Words begin after whitespace, "-", "(", "{", "[" or "<".
    std::string out = title_words(v.to_string(), [](char32_t c) {
      return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == '-' ||
             c == '(' || c == '{' || c == '[' || c == '<';
    });
    return like(v, out);
  };
  t["trim"] = [](State&, const Value& v, const Args& args) -> Result<Value> {
    auto p = Params::bind("trim", args, {"chars"});
    if (!p) return std::unexpected(p.error());
    std::string s = v.to_string();
    std::string chars = p->get(0) ? p->get(0)->to_string() : std::string(" \t\n\r\f\v");
    std::size_t a = s.find_first_not_of(chars);
    if (a == std::string::npos) return like(v, "");
    std::size_t b = s.find_last_not_of(chars);
    return like(v, s.substr(a, b - a + 1));
  };
  t["center"] = [](State& st, const Value& v, const Args& args) -> Result<Value> {
    auto p = Params::bind("center", args, {"width"});
    if (!p) return std::unexpected(p.error());
    auto width = p->integer(0, 80);
    if (!width) return std::unexpected(width.error());
    std::string s = v.to_string();
    std::int64_t len = static_cast<std::int64_t>(count_code_points(s));
    if (*width <= len) return Value::from_string(s);
    if (auto r = st.produce(static_cast<std::uint64_t>(*width - len) + s.size()); !r)
      return std::unexpected(r.error());
    std::int64_t pad = *width - len;
    std::int64_t left = pad / 2 + (pad & *width & 1);
    return Value::from_string(std::string(static_cast<std::size_t>(left), ' ') + s +
                              std::string(static_cast<std::size_t>(pad - left), ' '));
  };
  t["format"] = [](State& st, const Value& v, const Args& args) -> Result<Value> {
    if (!args.positional.empty() && !args.keyword.empty()) {
      return fail(ErrorKind::invalid_operation,
                  "can't handle positional and keyword arguments at the same time");
    }
    Value params;
    if (!args.keyword.empty()) {
      ValueMap m;
      for (auto& [k, val] : args.keyword) m.push(k, val);
      params = Value::map(std::move(m));
    } else {
      params = Value::tuple(args.positional);
    }
    if (auto paid = st.produce(printed_size(params)); !paid) return std::unexpected(paid.error());
    auto r = percent_format(v.to_string(), params);
    if (!r) return std::unexpected(r.error());
    if (auto paid = st.produce(r->size()); !paid) return std::unexpected(paid.error());
    return like(v, std::move(*r));
  };
  t["replace"] = [](State& st, const Value& v, const Args& args) -> Result<Value> {
    auto p = Params::bind("replace", args, {"old", "new", "count"}, 2);
    if (!p) return std::unexpected(p.error());
    auto count = p->integer(2, -1);
    if (!count) return std::unexpected(count.error());
    std::string s = v.to_string(), from = p->raw(0)->to_string(), to = p->raw(1)->to_string();
    if (auto r = st.produce(replaced_size(s, from, to, *count)); !r) return std::unexpected(r.error());
    return like(v, replace_text(s, from, to, *count));
  };
  t["indent"] = [](State& st, const Value& v, const Args& args) -> Result<Value> {
    auto p = Params::bind("indent", args, {"width", "first", "blank"});
    if (!p) return std::unexpected(p.error());
    std::string indention;
    if (p->get(0) && p->get(0)->is_string()) {
      indention = *p->get(0)->as_string();
    } else {
      auto w = p->integer(0, 4);
      if (!w) return std::unexpected(w.error());
      std::uint64_t width = static_cast<std::uint64_t>(std::max<std::int64_t>(0, *w));
      if (auto r = st.produce(width); !r) return std::unexpected(r.error());
      indention.assign(static_cast<std::size_t>(width), ' ');
    }
    std::string s = v.to_string() + "\n";
    auto lines = split_lines(s);
    // At most one indention per line, plus the first.
    if (auto r = st.produce(s.size() + (lines.size() + 1) * indention.size()); !r)
      return std::unexpected(r.error());
    std::string rv;
    if (p->flag(2)) {
      for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) rv += "\n" + indention;
        rv += lines[i];
      }
    } else {
      rv = lines.empty() ? "" : lines[0];
      for (std::size_t i = 1; i < lines.size(); ++i)
        rv += "\n" + (lines[i].empty() ? lines[i] : indention + lines[i]);
    }
    if (p->flag(1)) rv = indention + rv;
    return like(v, rv);
  };
  t["truncate"] = [](State& st, const Value& v, const Args& args) -> Result<Value> {
    auto p = Params::bind("truncate", args, {"length", "killwords", "end", "leeway"});
    if (!p) return std::unexpected(p.error());
    auto length = p->integer(0, 255);
    if (!length) return std::unexpected(length.error());
    auto leeway = p->integer(3, 5);
    if (!leeway) return std::unexpected(leeway.error());
    std::string end = p->text(2, "...");
    std::string s = v.to_string();
    JINJA_CHECK(st.spend(work_cost(s.size())));
    std::int64_t end_len = static_cast<std::int64_t>(count_code_points(end));
    if (*length < end_len)
      return fail(ErrorKind::invalid_operation, "expected length >= " + std::to_string(end_len));
    if (*leeway < 0) return fail(ErrorKind::invalid_operation, "expected leeway >= 0");
    // Both are at most INT64_MAX here, so their sum fits in 128 bits; a text has fewer code points than
    // bytes.
    __int128 room = static_cast<__int128>(*length) + *leeway;
    if (static_cast<__int128>(s.size()) <= room || static_cast<__int128>(count_code_points(s)) <= room)
      return Value::from_string(std::move(s));
    std::string head = s.substr(0, code_point_offset(s, static_cast<std::size_t>(*length - end_len)));
    if (!p->flag(1)) {
      auto sp = head.rfind(' ');
      if (sp != std::string::npos) head.resize(sp);
    }
    return Value::from_string(head + end);
  };
  t["striptags"] = [](State&, const Value& v, const Args&) -> Result<Value> {
    std::string s = v.to_string(), no_comments, no_tags;
    for (std::size_t i = 0; i < s.size();) {
      if (s.compare(i, 4, "<!--") == 0) {
        auto e = s.find("-->", i + 4);
        if (e != std::string::npos) {
          i = e + 3;
          continue;
        }
      }
      no_comments += s[i++];
    }
    for (std::size_t i = 0; i < no_comments.size();) {
      if (no_comments[i] == '<') {
        auto e = no_comments.find('>', i + 1);
        if (e != std::string::npos) {
          i = e + 1;
          continue;
        }
      }
      no_tags += no_comments[i++];
    }
    std::string joined;
    for (auto& w : split_text(no_tags, Value::none(), -1)) {
      if (!joined.empty()) joined += ' ';
      joined += *w.as_string();
    }
    return Value::from_string(unescape_html(joined));
  };
  t["wordcount"] = [](State&, const Value& v, const Args&) -> Result<Value> {
    std::string s = v.to_string();
    std::int64_t n = 0;
    bool in_word = false;
    for (unsigned char c : s) {
      bool w = is_word_byte(c);
      if (w && !in_word) ++n;
      in_word = w;
    }
    return Value::from_i64(n);
  };
  t["wordwrap"] = [](State& st, const Value& v, const Args& args) -> Result<Value> {
    auto p = Params::bind("wordwrap", args, {"width", "break_long_words", "wrapstring", "break_on_hyphens"});
    if (!p) return std::unexpected(p.error());
    auto width = p->integer(0, 79);
    if (!width) return std::unexpected(width.error());
    bool break_long = p->flag(1, true);
    std::string wrap = p->text(2, "\n");
    // As Python's textwrap, which rejects a width below one.
    if (*width <= 0)
      return fail(ErrorKind::invalid_operation, fmt::format("invalid width {} (must be > 0)", *width));
    std::size_t w = static_cast<std::size_t>(*width);
    std::string out;
    bool first_line = true;
    for (auto& line : split_lines(v.to_string())) {
      std::vector<std::string> wrapped;
      std::string cur;
      for (auto& word_v : split_text(line, Value::none(), -1)) {
        std::string word = *word_v.as_string();
        while (break_long && count_code_points(word) > w) {
          if (!cur.empty()) {
            std::size_t room = w > count_code_points(cur) + 1 ? w - count_code_points(cur) - 1 : 0;
            if (room == 0) {
              wrapped.push_back(cur);
              cur.clear();
              continue;
            }
            auto cps = split_code_points(word);
            std::string headp, rest;
            for (std::size_t k = 0; k < cps.size(); ++k) (k < room ? headp : rest) += cps[k];
            wrapped.push_back(cur + " " + headp);
            cur.clear();
            word = rest;
            continue;
          }
          auto cps = split_code_points(word);
          std::string headp, rest;
          for (std::size_t k = 0; k < cps.size(); ++k) (k < w ? headp : rest) += cps[k];
          wrapped.push_back(headp);
          word = rest;
        }
        if (cur.empty()) {
          cur = word;
        } else if (count_code_points(cur) + 1 + count_code_points(word) <= w) {
          cur += " " + word;
        } else {
          wrapped.push_back(cur);
          cur = word;
        }
      }
      if (!cur.empty()) wrapped.push_back(cur);
      std::string joined;
      for (std::size_t k = 0; k < wrapped.size(); ++k) {
        if (auto r = st.produce(wrap.size() + wrapped[k].size(), out.size() + joined.size()); !r)
          return std::unexpected(r.error());
        joined += (k ? wrap : "") + wrapped[k];
      }
      if (auto r = st.produce(wrap.size() + joined.size(), out.size()); !r) return std::unexpected(r.error());
      out += (first_line ? "" : wrap) + joined;
      first_line = false;
    }
    return Value::from_string(out);
  };
  t["urlencode"] = [](State&, const Value& v, const Args&) -> Result<Value> {
    if (auto* m = v.as_map()) {
      std::string out;
      for (auto& [k, val] : *m) {
        if (!out.empty()) out += '&';
        out += url_quote_plus(k.to_string()) + "=" + url_quote_plus(val.to_string());
      }
      return Value::from_string(out);
    }
    if (auto* l = v.as_list()) {
      std::string out;
      for (auto& pair : *l) {
        if (!out.empty()) out += '&';
        out += url_quote_plus(pair.get_item(Value::from_i64(0)).to_string()) + "=" +
               url_quote_plus(pair.get_item(Value::from_i64(1)).to_string());
      }
      return Value::from_string(out);
    }
    return Value::from_string(url_quote(v.to_string(), "/"));
  };
  t["xmlattr"] = [](State&, const Value& v, const Args& args) -> Result<Value> {
    auto p = Params::bind("xmlattr", args, {"autospace"});
    if (!p) return std::unexpected(p.error());
    auto* m = v.as_map();
    if (!m) return fail(ErrorKind::invalid_operation, "xmlattr needs a mapping");
    std::string out;
    for (auto& [k, val] : *m) {
      if (val.is_none() || val.is_undefined()) continue;
      std::string key = k.to_string();
      if (key.find_first_of(" /<>=\t\n\f") != std::string::npos) {
        return fail(ErrorKind::invalid_operation,
                    fmt::format("Invalid character in attribute name: {}", k.repr()));
      }
      if (!out.empty()) out += ' ';
      std::string escaped_key, escaped_val;
      append_escaped(escaped_key, key);
      append_escaped(escaped_val, val.to_string());
      out += escaped_key + "=\"" + escaped_val + "\"";
    }
    if (p->flag(0, true) && !out.empty()) out = " " + out;
    return Value::from_safe_string(out);
  };
  t["tojson"] = [](State& st, const Value& v, const Args& args) -> Result<Value> {
    if (auto r = st.produce(printed_size(v)); !r) return std::unexpected(r.error());
    auto p = Params::bind("tojson", args, {"indent"});
    if (!p) return std::unexpected(p.error());
    auto indent = p->integer(0, -1);
    if (!indent) return std::unexpected(indent.error());
    std::string out;
    write_json(out, v, p->get(0) ? static_cast<int>(*indent) : -1, 0);
    return Value::from_safe_string(out);
  };
}

}  // namespace jinja::internal
