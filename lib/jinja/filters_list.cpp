// Built-in filters on sequences and maps: picking, sorting, grouping, mapping, selecting and summing.
#include <algorithm>

#include <fmt/core.h>

#include "jinja/internal/filter_util.h"
#include "jinja/internal/text.h"

namespace jinja::internal {
namespace {

// Pays for a list of `items` about to be made, which must stay within max_list_items.
Result<void> list_size(State& st, std::uint64_t items) {
  // The bound is tested before the cost is worked out, so the multiplication below sees no count
  // above max_list_items.
  if (items > max_list_items) return fail(ErrorKind::invalid_operation, "the list would be too large");
  return st.spend(items * cost::item);
}

using R = Result<Value>;

// Attribute getter of the sort-like filters: "a.b" paths, a comma-separated list of them for sort.
std::vector<std::string> split_attrs(const Value* attr) {
  // A null `attr` gives no paths, which key_of, sum and join read as "use the item itself". The
  // text "a, b.c" gives {"a", "b.c"}, while an empty text gives one empty path rather than none.
  std::vector<std::string> out;
  if (!attr) return out;
  if (attr->is_integer()) return {attr->to_string()};
  std::string s = attr->to_string();
  std::size_t i = 0;
  while (true) {
    std::size_t c = s.find(',', i);
    std::string part = s.substr(i, c == std::string::npos ? std::string::npos : c - i);
    // For a part made of spaces alone find_first_not_of returns npos, and erase(0, npos) then
    // clears the whole part, so the trimming loop below finds nothing to do.
    part.erase(0, part.find_first_not_of(' '));
    while (!part.empty() && part.back() == ' ') part.pop_back();
    out.push_back(part);
    if (c == std::string::npos) return out;
    i = c + 1;
  }
}

// Gives the value an item is compared by: the item itself without paths, the value at the path
// with one, and a list of values in the order of the paths with several. `dflt` stands in for an
// undefined value in the single-path case alone.
Value key_of(const Value& item, const std::vector<std::string>& attrs, bool case_sensitive,
             const Value* dflt = nullptr) {
  if (attrs.empty()) return sort_key(item, case_sensitive);
  if (attrs.size() == 1) {
    Value v = get_path(item, attrs[0]);
    if (v.is_undefined() && dflt) v = *dflt;
    return sort_key(v, case_sensitive);
  }
  std::vector<Value> keys;
  for (auto& a : attrs) keys.push_back(sort_key(get_path(item, a), case_sensitive));
  return Value::list(std::move(keys));
}

// A stable sort of `items` by `keys`; fails when two keys don't order.
Result<void> sort_by(std::vector<Value>& items, std::vector<Value>& keys, bool reverse) {
  // Positions are sorted instead of items, so keys[i] must belong to items[i] and neither vector
  // moves while comparing. Keys {3, 1, 2} turn `idx` into {1, 2, 0}, and the items are then copied
  // out in that order. `keys` keeps its old order after the call, and `items` is left untouched on
  // failure.
  std::vector<std::size_t> idx(items.size());
  for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = i;
  std::optional<Error> failure;
  std::stable_sort(idx.begin(), idx.end(), [&](std::size_t a, std::size_t b) {
    // A comparator can't stop std::stable_sort, so after the first failure it answers false at
    // once and the sort runs out cheaply. The order it ends with is thrown away below.
    if (failure) return false;
    // Reversing swaps the operands rather than turning the finished list round. Equal keys still
    // compare as "not less" both ways, so they keep their input order, as with Python's
    // sort(reverse=True).
    auto c = reverse ? order(keys[b], keys[a]) : order(keys[a], keys[b]);
    if (!c) {
      failure = c.error();
      return false;
    }
    return *c < 0;
  });
  if (failure) return std::unexpected(*failure);
  std::vector<Value> sorted;
  sorted.reserve(items.size());
  for (auto i : idx) sorted.push_back(items[i]);
  items = std::move(sorted);
  return {};
}

// The (grouper, list) pairs groupby gives: unpackable, with the two names as attributes.
class Group : public Object {
 public:
  Group(Value grouper, Value list) : grouper_(std::move(grouper)), list_(std::move(list)) {}
  Shape shape() const override { return Shape::sequence; }
  std::size_t length() const override { return 2; }
  // A text key reads an attribute, so g["list"] and g.list give the same value. Indices count from
  // either end as in a Python tuple, and any other key gives undefined instead of an error.
  Value get_item(const Value& key) const override {
    if (auto* s = key.as_string()) return get_attr(*s);
    auto i = key.as_i64();
    if (i == 0 || i == -2) return grouper_;
    if (i == 1 || i == -1) return list_;
    return Value::undefined();
  }
  Value get_attr(std::string_view name) const override {
    if (name == "grouper") return grouper_;
    if (name == "list") return list_;
    return Value::undefined(name);
  }
  bool truthy() const override { return true; }
  std::string render() const override { return "(" + grouper_.repr() + ", " + list_.repr() + ")"; }
  std::string type_name() const override { return "_GroupTuple"; }

 private:
  Value grouper_, list_;
};

Result<std::vector<Value>> items_of(State& st, const Value& v) { return iterate(st, v, st.line()); }

// select, reject, selectattr and rejectattr: `by_attr` takes the attribute name first.
R select_like(State& st, const Value& v, const Args& args, bool keep_if, bool by_attr) {
  // As Jinja2 selects: nothing at all over an empty or false value (a JSON null).
  if (!v.truthy()) return Value::list({});
  auto items = items_of(st, v);
  if (!items) return std::unexpected(items.error());
  // `at` is the position of the test's name: 0 for select and reject, 1 when an attribute name
  // comes first. So selectattr("age", "gt", 18) reads attr = "age", the test "gt" and the test
  // arguments {18}.
  std::size_t at = 0;
  std::string attr;
  if (by_attr) {
    if (args.positional.empty())
      return fail(ErrorKind::missing_argument, "missing parameter for attribute name");
    attr = args.positional[0].to_string();
    at = 1;
  }
  // Stays null when no test is named, and the subject's own truth then decides.
  const TestFn* test = nullptr;
  Args test_args;
  if (args.positional.size() > at) {
    std::string name = args.positional[at].to_string();
    // The test is looked up once, ahead of the loop, so a wrong name fails before any item has
    // been tested.
    test = find_builtin_test(name);
    if (!test) return fail(ErrorKind::unknown_test, fmt::format("no test named '{}'", name));
    test_args.positional.assign(args.positional.begin() + static_cast<std::ptrdiff_t>(at + 1),
                                args.positional.end());
    test_args.keyword = args.keyword;
  }
  std::vector<Value> out;
  for (auto& item : *items) {
    // The test sees the attribute's value, but the whole item goes into the result.
    Value subject = by_attr ? get_path(item, attr) : item;
    bool ok;
    if (test) {
      auto r = (*test)(st, subject, test_args);
      if (!r) return std::unexpected(r.error());
      ok = *r;
    } else {
      ok = subject.truthy();
    }
    // One comparison serves both directions: select keeps items whose outcome is true, reject
    // those whose outcome is false.
    if (ok == keep_if) out.push_back(item);
  }
  return Value::list(std::move(out));
}

R min_max(State& st, const Value& v, const Args& args, bool want_max) {
  auto p = Params::bind(want_max ? "max" : "min", args, {"case_sensitive", "attribute"});
  if (!p) return std::unexpected(p.error());
  auto items = items_of(st, v);
  if (!items) return std::unexpected(items.error());
  // An empty sequence is not an error: the undefined value carries the message, and a template can
  // still catch it with a default.
  if (items->empty()) return Value::undefined("No aggregated item, sequence was empty.");
  auto attrs = split_attrs(p->get(1));
  bool cs = p->flag(0);
  std::size_t best = 0;
  Value best_key = key_of((*items)[0], attrs, cs);
  for (std::size_t i = 1; i < items->size(); ++i) {
    Value k = key_of((*items)[i], attrs, cs);
    auto c = order(k, best_key);
    if (!c) return std::unexpected(c.error());
    // The comparison is strict, so the first of several equal items wins: for max over the keys 3,
    // 5, 5 `best` stops at index 1.
    if (want_max ? *c > 0 : *c < 0) {
      best = i;
      best_key = k;
    }
  }
  // The item is returned and not its key, so with an attribute the caller gets the whole element,
  // and with case ignored the text in its own spelling.
  return (*items)[best];
}

}  // namespace

void add_list_filters(FilterTable& t) {
  t["length"] = [](State&, const Value& v, const Args& args) -> R {
    if (auto r = expect_at_most(args, 0); !r) return std::unexpected(r.error());
    // The length is asked of the value itself and nothing is iterated; a value that has none fails
    // with the wording Python uses.
    auto n = v.length();
    if (!n)
      return fail(ErrorKind::invalid_operation,
                  fmt::format("object of type '{}' has no len()", python_type(v)));
    return Value::from_i64(static_cast<std::int64_t>(*n));
  };
  // The function is copied at this point, so `length` has to be filled in before this line.
  t["count"] = t["length"];
  t["first"] = [](State& st, const Value& v, const Args&) -> R {
    // A list answers directly from its end. Other values go through items_of, which collects all
    // their items first; `last` does the same.
    if (auto* l = v.as_list()) return l->empty() ? Value::undefined("first item") : l->front();
    auto items = items_of(st, v);
    if (!items) return std::unexpected(items.error());
    return items->empty() ? Value::undefined("first item") : items->front();
  };
  t["last"] = [](State& st, const Value& v, const Args&) -> R {
    if (auto* l = v.as_list()) return l->empty() ? Value::undefined("last item") : l->back();
    auto items = items_of(st, v);
    if (!items) return std::unexpected(items.error());
    return items->empty() ? Value::undefined("last item") : items->back();
  };
  t["list"] = [](State& st, const Value& v, const Args&) -> R {
    // A plain list is passed on as it is. Tuples and ranges are kept out of this shortcut, so they
    // are rebuilt as real lists.
    if (v.is_list() && !v.is_tuple() && !v.is_range()) return v;
    auto items = items_of(st, v);
    if (!items) return std::unexpected(items.error());
    return Value::list(std::move(*items));
  };
  t["reverse"] = [](State& st, const Value& v, const Args&) -> R {
    if (auto* s = v.as_string()) {
      // Text is reversed by code points and not by bytes, which would break up UTF-8 sequences.
      auto cps = split_code_points(*s);
      std::string out;
      for (auto it = cps.rbegin(); it != cps.rend(); ++it) out += *it;
      return Value::from_string(out);
    }
    auto items = items_of(st, v);
    if (!items) return std::unexpected(items.error());
    std::reverse(items->begin(), items->end());
    return Value::list(std::move(*items));
  };
  t["items"] = [](State&, const Value& v, const Args&) -> R {
    // Undefined counts as an empty mapping here, whereas other values that aren't mappings fail
    // below.
    if (v.is_undefined()) return Value::list({});
    auto* m = v.as_map();
    if (!m) {
      // An object that presents itself as a map has no ValueMap to walk, so its pairs are built by
      // asking for the value of each of its keys.
      if (auto* o = v.as_object(); o && (*o)->shape() == Object::Shape::map) {
        std::vector<Value> out;
        for (auto& k : (*o)->keys()) out.push_back(Value::tuple({k, (*o)->get_item(k)}));
        return Value::list(std::move(out));
      }
      return fail(ErrorKind::invalid_operation, "Can only get item pairs from a mapping.");
    }
    std::vector<Value> out;
    for (auto& [k, val] : *m) out.push_back(Value::tuple({k, val}));
    return Value::list(std::move(out));
  };
  t["dictsort"] = [](State&, const Value& v, const Args& args) -> R {
    auto p = Params::bind("dictsort", args, {"case_sensitive", "by", "reverse"});
    if (!p) return std::unexpected(p.error());
    auto* m = v.as_map();
    if (!m) return fail(ErrorKind::invalid_operation, "dictsort needs a mapping");
    // `by` is checked before the pairs are built, so the loop only has to tell "key" from
    // everything else.
    std::string by = p->text(1, "key");
    if (by != "key" && by != "value")
      return fail(ErrorKind::invalid_operation, "You can only sort by either \"key\" or \"value\"");
    // Both vectors grow in step, as sort_by needs. For {"b": 1, "a": 2} sorted by value the keys
    // are 1 and 2, so the pair of "b" stays first.
    std::vector<Value> items, keys;
    for (auto& [k, val] : *m) {
      items.push_back(Value::tuple({k, val}));
      keys.push_back(sort_key(by == "key" ? k : val, p->flag(0)));
    }
    if (auto r = sort_by(items, keys, p->flag(2)); !r) return std::unexpected(r.error());
    return Value::list(std::move(items));
  };
  t["sort"] = [](State& st, const Value& v, const Args& args) -> R {
    auto p = Params::bind("sort", args, {"reverse", "case_sensitive", "attribute"});
    if (!p) return std::unexpected(p.error());
    auto items = items_of(st, v);
    if (!items) return std::unexpected(items.error());
    auto attrs = split_attrs(p->get(2));
    // The keys are worked out once per item before sorting, so the comparisons don't repeat the
    // path lookups. The numbers passed to `p` follow the names given to bind: 0 is reverse, 1
    // case_sensitive, 2 attribute.
    std::vector<Value> keys;
    for (auto& item : *items) keys.push_back(key_of(item, attrs, p->flag(1)));
    if (auto r = sort_by(*items, keys, p->flag(0)); !r) return std::unexpected(r.error());
    return Value::list(std::move(*items));
  };
  t["unique"] = [](State& st, const Value& v, const Args& args) -> R {
    auto p = Params::bind("unique", args, {"case_sensitive", "attribute"});
    if (!p) return std::unexpected(p.error());
    auto items = items_of(st, v);
    if (!items) return std::unexpected(items.error());
    auto attrs = split_attrs(p->get(1));
    std::vector<Value> seen, out;
    for (auto& item : *items) {
      Value k = key_of(item, attrs, p->flag(0));
      // Earlier keys are compared with == alone, so keys that have no order among themselves can
      // still be told apart, which sorting them couldn't do. The first item with a key is kept and
      // later ones are dropped, which preserves the input order.
      if (std::find(seen.begin(), seen.end(), k) != seen.end()) continue;
      seen.push_back(k);
      out.push_back(item);
    }
    return Value::list(std::move(out));
  };
  t["min"] = [](State& st, const Value& v, const Args& args) -> R { return min_max(st, v, args, false); };
  t["max"] = [](State& st, const Value& v, const Args& args) -> R { return min_max(st, v, args, true); };
  t["sum"] = [](State& st, const Value& v, const Args& args) -> R {
    auto p = Params::bind("sum", args, {"attribute", "start"});
    if (!p) return std::unexpected(p.error());
    auto items = items_of(st, v);
    if (!items) return std::unexpected(items.error());
    // The start value is also the answer for an empty sequence, and 0 is used when none is given.
    Value total = p->given(1) ? *p->raw(1) : Value::from_i64(0);
    auto attrs = split_attrs(p->get(0));
    for (auto& item : *items) {
      Value x = attrs.empty() ? item : get_path(item, attrs[0]);
      // Adding goes through the template's own "+", so a start value of another type works
      // wherever "+" accepts it, and the first pair it refuses ends the filter with that error.
      auto r = binary_op(st, Op::add, total, x, st.line());
      if (!r) return r;
      total = std::move(*r);
    }
    return total;
  };
  t["join"] = [](State& st, const Value& v, const Args& args) -> R {
    auto p = Params::bind("join", args, {"d", "attribute"});
    if (!p) return std::unexpected(p.error());
    auto items = items_of(st, v);
    if (!items) return std::unexpected(items.error());
    std::string sep = p->text(0, "");
    auto attrs = split_attrs(p->get(1));
    bool escape = st.autoescape;
    bool any_safe = p->get(0) && p->get(0)->is_safe();
    for (auto& item : *items) any_safe |= item.is_safe();
    std::string out;
    for (std::size_t i = 0; i < items->size(); ++i) {
      Value x = attrs.empty() ? (*items)[i] : get_path((*items)[i], attrs[0]);
      // Each item's printed size is paid for before its text is made. The separator is counted for
      // the first item too, so the sum errs on the high side.
      if (auto r = st.produce(sep.size() + printed_size(x), out.size()); !r)
        return std::unexpected(r.error());
      std::string text = x.to_string();
      if (i) out += sep;
      if (escape && any_safe && !x.is_safe()) {
        append_escaped(out, text);
      } else {
        out += text;
      }
    }
    return escape && any_safe ? Value::from_safe_string(out) : Value::from_string(out);
  };
  t["map"] = [](State& st, const Value& v, const Args& args) -> R {
    // As Jinja2 maps: nothing at all over an empty or false value (a JSON null), not even its arguments read.
    if (!v.truthy()) return Value::list({});
    auto items = items_of(st, v);
    if (!items) return std::unexpected(items.error());
    std::vector<Value> out;
    const Value* attribute = nullptr;
    const Value* dflt = nullptr;
    // The keywords are read by hand and not bound to fixed names, because in the form that names a
    // filter they belong to that filter and are handed on whole.
    for (auto& [k, val] : args.keyword) {
      if (k == "attribute") attribute = &val;
      if (k == "default") dflt = &val;
    }
    // The attribute form wins when both are given: positional arguments are then ignored.
    if (attribute || args.positional.empty()) {
      if (!attribute) return fail(ErrorKind::missing_argument, "map requires a filter argument");
      std::string attr = attribute->to_string();
      for (auto& item : *items) {
        Value x = get_path(item, attr);
        // Only an undefined value is replaced by the default; a none found at the path stays none.
        out.push_back(x.is_undefined() && dflt ? *dflt : x);
      }
      return Value::list(std::move(out));
    }
    std::string name = args.positional[0].to_string();
    const FilterFn* f = st.find_filter(name);
    if (!f) return fail(ErrorKind::unknown_filter, fmt::format("no filter named '{}'", name));
    // The first positional argument names the filter and the others become its own: map("replace",
    // "a", "b") calls replace with {"a", "b"} on each item.
    Args rest;
    rest.positional.assign(args.positional.begin() + 1, args.positional.end());
    rest.keyword = args.keyword;
    for (auto& item : *items) {
      auto r = (*f)(st, item, rest);
      if (!r) return r;
      out.push_back(std::move(*r));
    }
    return Value::list(std::move(out));
  };
  // The two flags passed by this filter and the next three are keep_if and by_attr, in that order.
  t["select"] = [](State& st, const Value& v, const Args& args) -> R {
    return select_like(st, v, args, true, false);
  };
  t["reject"] = [](State& st, const Value& v, const Args& args) -> R {
    return select_like(st, v, args, false, false);
  };
  t["selectattr"] = [](State& st, const Value& v, const Args& args) -> R {
    return select_like(st, v, args, true, true);
  };
  t["rejectattr"] = [](State& st, const Value& v, const Args& args) -> R {
    return select_like(st, v, args, false, true);
  };
  t["batch"] = [](State& st, const Value& v, const Args& args) -> R {
    auto p = Params::bind("batch", args, {"linecount", "fill_with"}, 1);
    if (!p) return std::unexpected(p.error());
    auto n = p->integer(0, 1);
    if (!n) return std::unexpected(n.error());
    if (*n <= 0) return fail(ErrorKind::invalid_operation, "batch needs a positive line count");
    auto items = items_of(st, v);
    if (!items) return std::unexpected(items.error());
    std::vector<Value> out, cur;
    for (auto& item : *items) {
      cur.push_back(item);
      // A batch is handed over as soon as it is full: 7 items with a line count of 3 give batches
      // of 3, 3 and 1, and a filling brings the last one up to 3.
      if (static_cast<std::int64_t>(cur.size()) == *n) {
        out.push_back(Value::list(std::move(cur)));
        // A moved-from vector is valid but its contents are unspecified, so it is cleared before
        // it is used again.
        cur.clear();
      }
    }
    // When the length is a multiple of the line count nothing is left over, and no batch made of
    // filling alone is added.
    if (!cur.empty()) {
      if (p->get(1)) {
        // The filling is paid for first: a huge line count would otherwise fill memory.
        if (auto r = list_size(st, static_cast<std::uint64_t>(*n)); !r) return std::unexpected(r.error());
        while (static_cast<std::int64_t>(cur.size()) < *n) cur.push_back(*p->get(1));
      }
      out.push_back(Value::list(std::move(cur)));
    }
    return Value::list(std::move(out));
  };
  t["slice"] = [](State& st, const Value& v, const Args& args) -> R {
    auto p = Params::bind("slice", args, {"slices", "fill_with"}, 1);
    if (!p) return std::unexpected(p.error());
    auto n = p->integer(0, 1);
    if (!n) return std::unexpected(n.error());
    if (*n <= 0) return fail(ErrorKind::invalid_operation, "slice needs a positive number of slices");
    // As many lists are made as slices are asked for, however few items there are, so they are
    // paid for before the input is read.
    if (auto r = list_size(st, static_cast<std::uint64_t>(*n)); !r) return std::unexpected(r.error());
    auto items = items_of(st, v);
    if (!items) return std::unexpected(items.error());
    std::int64_t length = static_cast<std::int64_t>(items->size());
    // The first `extra` slices take one item more than the others. For 7 items in 3 slices per = 2
    // and extra = 1, which gives the ranges [0, 3), [3, 5) and [5, 7).
    std::int64_t per = length / *n, extra = length % *n, offset = 0;
    std::vector<Value> out;
    for (std::int64_t k = 0; k < *n; ++k) {
      // `start` uses `offset` before it grows and `end` uses it afterwards; that difference is the
      // additional item of a longer slice. With more slices than items `per` is 0 and the later
      // slices are empty.
      std::int64_t start = offset + k * per;
      if (k < extra) ++offset;
      std::int64_t end = offset + (k + 1) * per;
      std::vector<Value> part(items->begin() + start, items->begin() + end);
      // Slices without an additional item get one filling each, so all end up per + 1 long. When
      // the items divide evenly `extra` is 0, and each slice gets a filling.
      if (p->get(1) && k >= extra) part.push_back(*p->get(1));
      out.push_back(Value::list(std::move(part)));
    }
    return Value::list(std::move(out));
  };
  t["groupby"] = [](State& st, const Value& v, const Args& args) -> R {
    auto p = Params::bind("groupby", args, {"attribute", "default", "case_sensitive"}, 1);
    if (!p) return std::unexpected(p.error());
    auto items = items_of(st, v);
    if (!items) return std::unexpected(items.error());
    // The attribute is taken as a single path: unlike in sort, a comma doesn't split it, and so
    // the default applies to it.
    std::vector<std::string> attrs{p->raw(0)->to_string()};
    bool cs = p->flag(2);
    const Value* dflt = p->get(1);
    std::vector<Value> keys;
    for (auto& item : *items) keys.push_back(key_of(item, attrs, cs, dflt));
    // Sorting brings equal keys next to each other, which the grouping loop relies on. It is
    // stable, so the members of a group keep their input order.
    if (auto r = sort_by(*items, keys, false); !r) return std::unexpected(r.error());
    std::vector<Value> out;
    std::size_t i = 0;
    while (i < items->size()) {
      // The key is worked out again because sort_by moved the items but not `keys`, whose entries
      // still follow the old order.
      Value k = key_of((*items)[i], attrs, cs, dflt);
      std::vector<Value> group;
      std::size_t j = i;
      while (j < items->size() && key_of((*items)[j], attrs, cs, dflt) == k) group.push_back((*items)[j++]);
      // The name shown for the group is read with case kept, from its first item. Items with "ca"
      // and "CA" fall into one group when case is ignored, and it is called "ca" if that item came
      // first.
      Value grouper = key_of((*items)[i], attrs, true, dflt);
      out.push_back(Value::from_object(std::make_shared<Group>(grouper, Value::list(std::move(group)))));
      i = j;
    }
    return Value::list(std::move(out));
  };
}

}  // namespace jinja::internal
