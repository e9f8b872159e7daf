// The model behind the remote host sheet: the draft as typed, one try of the host before it is saved,
// the follow-up actions when the try does not pass, and the edit counter that drops answers gone stale.
#pragma once

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "models/agents/agents_model.h"
#include "models/agents/host_draft.h"

namespace kirova::models {

class HostEditor final : public QObject {
  Q_OBJECT

 public:
  // Where the editor stands; `checked` carries the try's result for the user to act on.
  struct Step {
    enum class Kind { editing, checking, setting_up, checked };
    Kind kind = Kind::editing;
    HostCheck check;  // `checked` only

    static Step editing() { return {}; }
    static Step checking() { return {Kind::checking, {}}; }
    static Step setting_up() { return {Kind::setting_up, {}}; }
    static Step checked(HostCheck check) { return {Kind::checked, std::move(check)}; }
    bool operator==(const Step& other) const {
      return kind == other.kind && (kind != Kind::checked || check == other.check);
    }
  };

  // `original` is the host being edited as it was when the sheet opened; none when adding one.
  HostEditor(AgentsModel& agents, std::optional<RemoteHost> original, QObject* parent = nullptr);

  const HostDraft& draft() const { return draft_; }
  // The form's fields write the draft; a change clears the problem and the failure and leaves `checked`.
  void set_draft(HostDraft draft);
  // The one-time password for key set-up; it goes to the set-up call and nowhere else.
  const std::string& password() const { return password_; }
  void set_password(std::string password);
  // Spreads a pasted ssh command, URL or user@host:port in the address over the address, user and port;
  // a change of the draft like any other.
  void parse_address();
  const Step& step() const { return step_; }
  bool is_busy() const { return step_.kind == Step::Kind::checking || step_.kind == Step::Kind::setting_up; }
  const std::optional<HostDraft::Problem>& problem() const { return problem_; }
  // Words for a failed key set-up, key fetch or forgetting of a host key.
  const std::optional<std::string>& failure() const { return failure_; }
  // Shown when the host takes no passwords, for the user to add by hand.
  const std::optional<std::string>& public_key() const { return public_key_; }
  // The host was saved or removed: the sheet closes.
  bool is_done() const { return is_done_; }
  const std::optional<RemoteHost>& original() const { return original_; }

  // Parses the address in place and gives the host, or none with `problem` set; none once cancelled.
  std::optional<RemoteHost> validated();
  // The sheet's save: at once for a name-only edit, else after a try that passes.
  QCoro::Task<> submit();
  // Tries the draft and shows the result whatever it is; saves nothing.
  QCoro::Task<> recheck();
  QCoro::Task<> save_anyway();
  QCoro::Task<> set_up_key_login();
  // Forgets the saved host key, then tries the host again.
  QCoro::Task<> trust_new_identity();
  QCoro::Task<> remove_host();
  // The sheet closes without saving; an answer still under way is dropped.
  void cancel();

 signals:
  void draft_changed();
  void password_changed();
  void step_changed();  // also `is_busy`
  void problem_changed();
  void failure_changed();
  void public_key_changed();
  void is_done_changed();

 private:
  // Tries the host once; none when the draft changed (or the sheet closed) before the answer came.
  QCoro::Task<std::optional<HostCheck>> try_host(RemoteHost host);
  QCoro::Task<> check(RemoteHost host);
  QCoro::Task<> finish(RemoteHost host, HostCheck check);
  QCoro::Task<> save(RemoteHost host);
  QCoro::Task<> fetch_public_key();
  // True when the answer still applies; otherwise drops it (back to `editing`).
  bool still_current(std::uint64_t noted);

  void set_step(Step value);
  void set_problem(std::optional<HostDraft::Problem> value);
  void set_failure(std::optional<std::string> value);
  void set_public_key(std::optional<std::string> value);
  void set_is_done(bool value);

  HostDraft draft_;
  std::string password_;
  Step step_;
  std::optional<HostDraft::Problem> problem_;
  std::optional<std::string> failure_;
  std::optional<std::string> public_key_;
  bool is_done_ = false;
  const std::optional<RemoteHost> original_;
  QPointer<AgentsModel> agents_;
  std::shared_ptr<AgentSources> sources_;
  std::uint64_t edits_ = 0;
  bool is_cancelled_ = false;
};

}  // namespace kirova::models
