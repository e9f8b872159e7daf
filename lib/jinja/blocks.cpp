// Blocks as Jinja2 renders them: a template's blocks are looked up in its run's chain, so the most derived
// template's block of a name is the one drawn wherever a base draws that name, and super() draws the next.
#include <fmt/core.h>

#include <algorithm>

#include "jinja/internal/state.h"

namespace jinja::internal {
namespace {

std::uint64_t super_hash() {
  static const std::uint64_t hash = ValueMap::hash_key("super");
  return hash;
}

// super(): the block one template further down the chain, drawn in the scope the calling block had.
class SuperBlock : public Callable {
 public:
  SuperBlock(ChainPtr chain, std::string_view name, std::size_t index, ScopePtr scope)
      : chain_(std::move(chain)), name_(name), index_(index), scope_(std::move(scope)) {}
  std::string_view name() const override { return "super"; }
  Result<void> call_into(State& st, const Args&, std::string& out) const override {
    return render_block(st, chain_, name_, index_, scope_, out, 0);
  }
  Result<Value> call(State& st, const Args& args) const override {
    std::string out;
    JINJA_CHECK(call_into(st, args, out));
    return rendered(st, std::move(out));
  }

 private:
  ChainPtr chain_;
  std::string_view name_;
  std::size_t index_;
  ScopePtr scope_;
};

// self.<name>: the chain's block of that name, drawn in the chain's top-level scope. That scope holds
// `self`, so `self` holds the chain weakly; it draws nothing once its template's run has ended.
class SelfReference : public Object {
 public:
  explicit SelfReference(const ChainPtr& chain) : chain_(chain) {}
  Value get_item(const Value& key) const override {
    const std::string* name = key.as_string();
    return name ? get_attr(*name) : Value::undefined();
  }
  Value get_attr(std::string_view name) const override {
    const ChainPtr chain = chain_.lock();
    const auto* entries = chain ? chain->find(name) : nullptr;
    if (!entries) return Value::undefined(name);
    // The name the block's own statement holds, which outlives this call's `name`.
    return Value::from_callable(
        std::make_shared<SuperBlock>(chain, entries->front().block->text, 0, chain->root));
  }
  std::string render() const override { return "<TemplateReference>"; }
  std::string type_name() const override { return "TemplateReference"; }

 private:
  std::weak_ptr<BlockChain> chain_;
};

}  // namespace

void BlockChain::add(const Template& t) {
  ++templates;
  for (const auto& [name, block] : t.ast.blocks) {
    auto found = std::find_if(blocks.begin(), blocks.end(), [&](const auto& b) { return b.first == name; });
    if (found == blocks.end()) found = blocks.insert(blocks.end(), {name, {}});
    found->second.push_back({block, &t});
  }
}

const std::vector<BlockChain::Entry>* BlockChain::find(std::string_view name) const {
  for (const auto& [block, entries] : blocks) {
    if (block == name) return &entries;
  }
  return nullptr;
}

Result<void> render_block(State& st, const ChainPtr& chain, std::string_view name, std::size_t index,
                          const ScopePtr& scope, std::string& out, std::size_t line) {
  const auto* entries = chain->find(name);
  if (!entries || index >= entries->size()) {
    return std::unexpected(st.error(ErrorKind::undefined_access,
                                    fmt::format("there is no parent block called '{}'.", name), line));
  }
  const auto [block, owner] = (*entries)[index];
  if (block->required) {
    return std::unexpected(st.error(ErrorKind::invalid_operation,
                                    fmt::format("Required block '{}' not found", name), block->line));
  }
  ScopePtr inner = st.new_scope(scope);
  inner->set("super", super_hash(),
             Value::from_callable(std::make_shared<SuperBlock>(chain, block->text, index + 1, scope)));
  const Template* saved = st.current;
  st.current = owner;
  auto r = exec(st, inner, block->body, out);
  st.current = saved;
  return r;
}

Value self_reference(const ChainPtr& chain) {
  return Value::from_object(std::make_shared<SelfReference>(chain));
}

}  // namespace jinja::internal
