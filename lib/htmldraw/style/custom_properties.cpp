// var() substitution (CSS Custom Properties Level 1, section 3), with cycle detection and a cap on
// how much a substitution may grow, so that nested references can't blow up.
#include "htmldraw/style/custom_properties.h"

#include <vector>

namespace htmldraw::style {
namespace {

using css::ComponentValue;
using css::ComponentValues;
using css::TokenType;

constexpr std::size_t kMaxSubstitutedValues = 20000;
constexpr int kMaxDepth = 64;

struct Context {
  const CustomProperties* resolved;
  // Declared on this element and not resolved yet; resolving one may need others.
  std::map<std::string, const ComponentValues*, std::less<>>* pending = nullptr;
  std::map<std::string, int, std::less<>>* state = nullptr;  // 1 visiting, 2 done
  CustomProperties* out = nullptr;
  std::size_t produced = 0;
  int depth = 0;
};

bool substitute_into(std::span<const ComponentValue> value, Context& c, ComponentValues& out);

const ComponentValues* lookup(std::string_view name, Context& c, bool& invalid) {
  if (c.pending != nullptr) {
    auto p = c.pending->find(name);
    if (p != c.pending->end()) {
      int& st = (*c.state)[std::string(name)];
      if (st == 1 || c.depth > kMaxDepth) {
        invalid = true;  // a cycle
        return nullptr;
      }
      if (st == 0) {
        st = 1;
        ComponentValues resolved;
        ++c.depth;
        bool ok = substitute_into(*p->second, c, resolved);
        --c.depth;
        st = 2;
        if (ok) {
          (*c.out)[std::string(name)] = std::move(resolved);
        } else {
          c.out->erase(std::string(name));
        }
      }
      auto it = c.out->find(name);
      return it == c.out->end() ? nullptr : &it->second;
    }
  }
  auto it = c.resolved->find(name);
  return it == c.resolved->end() ? nullptr : &it->second;
}

bool substitute_var(const ComponentValue& f, Context& c, ComponentValues& out) {
  std::span<const ComponentValue> args = css::trim(f.children);
  if (args.empty() || !args[0].is_token(TokenType::ident) || !args[0].token.value.starts_with("--"))
    return false;
  std::string_view name = args[0].token.value;
  std::span<const ComponentValue> rest = css::trim(args.subspan(1));
  std::optional<std::span<const ComponentValue>> fallback;
  if (!rest.empty()) {
    if (!rest[0].is_token(TokenType::comma)) return false;
    fallback = css::trim(rest.subspan(1));
  }
  bool invalid = false;
  const ComponentValues* value = lookup(name, c, invalid);
  if (value != nullptr) {
    c.produced += value->size();
    if (c.produced > kMaxSubstitutedValues) return false;
    out.insert(out.end(), value->begin(), value->end());
    return true;
  }
  if (!fallback || invalid) return false;
  return substitute_into(*fallback, c, out);
}

bool substitute_into(std::span<const ComponentValue> value, Context& c, ComponentValues& out) {
  if (c.depth > kMaxDepth) return false;
  for (const ComponentValue& v : value) {
    if (++c.produced > kMaxSubstitutedValues) return false;
    if (v.kind == ComponentValue::Kind::token) {
      out.push_back(v);
      continue;
    }
    if (v.is_function("var")) {
      ++c.depth;
      bool ok = substitute_var(v, c, out);
      --c.depth;
      if (!ok) return false;
      continue;
    }
    ComponentValue copy;
    copy.kind = v.kind;
    copy.token = v.token;
    ++c.depth;
    bool ok = substitute_into(v.children, c, copy.children);
    --c.depth;
    if (!ok) return false;
    out.push_back(std::move(copy));
  }
  return true;
}

}  // namespace

std::optional<ComponentValues> substitute_vars(std::span<const ComponentValue> value,
                                               const CustomProperties& properties) {
  Context c{.resolved = &properties};
  ComponentValues out;
  if (!substitute_into(value, c, out)) return std::nullopt;
  return out;
}

std::shared_ptr<const CustomProperties> resolve_custom_properties(
    std::shared_ptr<const CustomProperties> inherited,
    std::span<const std::pair<std::string_view, const ComponentValues*>> declared) {
  if (declared.empty()) return inherited;
  // Never destroyed: a drawing given up on at its time limit may still use it as the process exits.
  static const CustomProperties& kEmpty = *new CustomProperties();
  const CustomProperties& base = inherited ? *inherited : kEmpty;
  auto out = std::make_shared<CustomProperties>(base);
  std::map<std::string, const ComponentValues*, std::less<>> pending;
  for (const auto& [name, value] : declared) pending[std::string(name)] = value;
  std::map<std::string, int, std::less<>> state;
  // References from declared values go to the element's own declarations first, then the inherited.
  Context c{.resolved = &base, .pending = &pending, .state = &state, .out = out.get()};
  for (const auto& [name, value] : pending) {
    (void)value;
    bool invalid = false;
    c.produced = 0;
    lookup(name, c, invalid);
  }
  return out;
}

}  // namespace htmldraw::style
