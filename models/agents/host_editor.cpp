// The host editor's actions: validation with the taken rule, the try and its outcomes, key set-up with a
// one-time password, trusting a changed host key, removing, and dropping answers that come too late.
#include "models/agents/host_editor.h"

#include "models/observed.h"

namespace kirova::models {

namespace {

HostCheck unreachable(std::string message) {
  return HostCheck{HostCheck::Outcome::unreachable, std::move(message), std::nullopt, {}};
}

bool passes(const HostCheck& check) {
  return check.outcome == HostCheck::Outcome::connected && !check.agents.empty();
}

}  // namespace

HostEditor::HostEditor(AgentsModel& agents, std::optional<RemoteHost> original, QObject* parent)
    : QObject(parent),
      draft_(original ? HostDraft::from(*original) : HostDraft{}),
      original_(std::move(original)),
      agents_(&agents),
      sources_(agents.sources()) {}

void HostEditor::set_draft(HostDraft draft) {
  if (draft == draft_) return;
  draft_ = std::move(draft);
  emit draft_changed();
  ++edits_;
  set_problem(std::nullopt);
  set_failure(std::nullopt);
  if (step_.kind == Step::Kind::checked) set_step(Step::editing());
}

void HostEditor::set_password(std::string password) {
  assign(this, password_, std::move(password), &HostEditor::password_changed);
}
void HostEditor::set_step(Step value) { assign(this, step_, std::move(value), &HostEditor::step_changed); }
void HostEditor::set_problem(std::optional<HostDraft::Problem> value) {
  assign(this, problem_, value, &HostEditor::problem_changed);
}
void HostEditor::set_failure(std::optional<std::string> value) {
  assign(this, failure_, std::move(value), &HostEditor::failure_changed);
}
void HostEditor::set_public_key(std::optional<std::string> value) {
  assign(this, public_key_, std::move(value), &HostEditor::public_key_changed);
}
void HostEditor::set_is_done(bool value) { assign(this, is_done_, value, &HostEditor::is_done_changed); }

void HostEditor::parse_address() {
  auto parsed = draft_;
  parsed.parse_address();
  set_draft(std::move(parsed));
}

std::optional<RemoteHost> HostEditor::validated() {
  if (is_cancelled_) return std::nullopt;
  parse_address();
  auto host = draft_.validated(original_ ? original_->enabled : true);
  if (!host) {
    set_problem(host.error());
    return std::nullopt;
  }
  if (agents_ && agents_->is_taken(*host, original_)) {
    set_problem(HostDraft::Problem::taken);
    return std::nullopt;
  }
  return *host;
}

bool HostEditor::still_current(std::uint64_t noted) {
  if (edits_ == noted) return true;
  set_step(Step::editing());
  return false;
}

QCoro::Task<> HostEditor::submit() {
  auto host = validated();
  if (!host) co_return;
  // Only the name changed (or nothing): the host is the same destination, so no try is needed.
  if (step_.kind == Step::Kind::editing && original_ && host->id() == original_->id() &&
      host->port == original_->port) {
    co_await save(std::move(*host));
  } else {
    co_await check(std::move(*host));
  }
}

QCoro::Task<std::optional<HostCheck>> HostEditor::try_host(RemoteHost host) {
  QPointer<HostEditor> self(this);
  const auto noted = edits_;
  set_failure(std::nullopt);
  set_step(Step::checking());
  auto sources = sources_;
  auto result = co_await sources->check_host(std::move(host));
  if (!self || !still_current(noted)) co_return std::nullopt;
  // A host the core refuses to pass to ssh is shown like one that did not answer.
  co_return result ? *result : unreachable(error_text(result.error()));
}

QCoro::Task<> HostEditor::check(RemoteHost host) {
  QPointer<HostEditor> self(this);
  auto result = co_await try_host(host);
  if (!self || !result) co_return;
  co_await finish(std::move(host), std::move(*result));
}

QCoro::Task<> HostEditor::finish(RemoteHost host, HostCheck check) {
  if (passes(check)) {
    co_await save(std::move(host));
  } else {
    set_step(Step::checked(std::move(check)));
  }
}

QCoro::Task<> HostEditor::save(RemoteHost host) {
  if (is_cancelled_ || !agents_) co_return;
  QPointer<HostEditor> self(this);
  QPointer<AgentsModel> agents = agents_;
  co_await agents->save(std::move(host), original_);
  if (!self) co_return;
  set_is_done(true);
}

QCoro::Task<> HostEditor::recheck() {
  QPointer<HostEditor> self(this);
  auto host = validated();
  if (!host) co_return;
  auto result = co_await try_host(std::move(*host));
  if (!self || !result) co_return;
  set_step(Step::checked(std::move(*result)));
}

QCoro::Task<> HostEditor::save_anyway() {
  auto host = validated();
  if (!host) co_return;
  co_await save(std::move(*host));
}

QCoro::Task<> HostEditor::set_up_key_login() {
  QPointer<HostEditor> self(this);
  auto host = validated();
  if (!host || password_.empty()) co_return;
  const auto from = step_;
  // The password leaves the form as the set-up starts; it is never kept anywhere else.
  std::string password = std::move(password_);
  password_.clear();
  emit password_changed();
  const auto noted = edits_;
  set_failure(std::nullopt);
  set_step(Step::setting_up());
  auto sources = sources_;
  auto result = co_await sources->set_up_key_login(*host, std::move(password));
  if (!self || !still_current(noted)) co_return;
  if (!result) {
    set_step(from);
    set_failure(error_text(result.error()));
    co_return;
  }
  if (result->outcome == HostCheck::Outcome::passwords_off) {
    // The host takes no passwords: the key is shown so that the user can add it by hand.
    co_await fetch_public_key();
    if (!self || !still_current(noted)) co_return;
  }
  co_await finish(std::move(*host), std::move(*result));
}

QCoro::Task<> HostEditor::fetch_public_key() {
  QPointer<HostEditor> self(this);
  auto sources = sources_;
  auto key = co_await sources->public_key();
  if (!self) co_return;
  if (key) {
    set_public_key(std::move(*key));
  } else {
    set_failure(error_text(key.error()));
  }
}

QCoro::Task<> HostEditor::trust_new_identity() {
  QPointer<HostEditor> self(this);
  auto host = validated();
  if (!host) co_return;
  const auto noted = edits_;
  set_failure(std::nullopt);
  set_step(Step::checking());
  auto sources = sources_;
  auto forgotten = co_await sources->forget_host_key(*host);
  if (!self || !still_current(noted)) co_return;
  if (!forgotten) {
    auto text = error_text(forgotten.error());
    set_step(Step::checked(HostCheck{HostCheck::Outcome::host_key_changed, text, std::nullopt, {}}));
    set_failure(std::move(text));
    co_return;
  }
  co_await check(std::move(*host));
}

QCoro::Task<> HostEditor::remove_host() {
  QPointer<HostEditor> self(this);
  is_cancelled_ = true;
  ++edits_;
  if (original_ && agents_) {
    QPointer<AgentsModel> agents = agents_;
    co_await agents->remove(*original_);
    if (!self) co_return;
  }
  set_is_done(true);
}

void HostEditor::cancel() {
  is_cancelled_ = true;
  ++edits_;
}

}  // namespace kirova::models
