// The conversions of the core adapters; the phase table lives here too, since every Failed of the core
// becomes a recovery on the application's side and only Stopped ends a cast there.
#include "adapters/convert.h"

#include <chrono>
#include <limits>

namespace kirova::app::adapters {
namespace {

// Translates records between the models' std types and the core's Qt types through overloads of
// to_core and to_app. Larger records are built from the conversions of their parts: a face sends
// its options through to_app_list, which comes back to to_app for each one. The functions share no
// state and report no errors, so a port or a timeout that doesn't fit is left out or clamped
// instead. Text is UTF-8 on the std side.
std::string text(const QString& value) { return value.toStdString(); }
QString qtext(const std::string& value) { return QString::fromStdString(value); }

// Absent and empty stay apart: no value gives nullopt, while an empty QString gives a present,
// empty string.
template <class T>
std::optional<std::string> optional_text(const std::optional<T>& value) {
  if (!value) return std::nullopt;
  return text(*value);
}

models::FaceOption::Kind kind_of(core::OptionKind kind) {
  switch (kind) {
    case core::OptionKind::Choice:
      return models::FaceOption::Kind::choice;
    case core::OptionKind::Toggle:
      return models::FaceOption::Kind::toggle;
    case core::OptionKind::Colour:
      return models::FaceOption::Kind::colour;
    // Text breaks out so that the return below serves both it and a value outside the enumerators.
    // With no default label, a compiler that warns about unhandled enumerators can point here when
    // a kind is added.
    case core::OptionKind::Text:
      break;
  }
  return models::FaceOption::Kind::text;
}

models::Recovery recovery_of(const core::FailReason& reason) {
  if (const auto* refused = std::get_if<core::FailReason::TvRefused>(&reason.value))
    return models::Recovery::tv_refused(text(refused->message));
  if (std::holds_alternative<core::FailReason::StoppedOnTv>(reason.value))
    return models::Recovery::stopped_on_tv();
  // Reached by elimination: a reason that is neither a refusal nor a stop on the television counts
  // as unreachable. A reason added to the core would compile and land here unnoticed.
  return models::Recovery::tv_unreachable();
}

models::CastSnapshot::Phase phase_of(const core::CastPhase& phase) {
  using Phase = models::CastSnapshot::Phase;
  // std::visit needs the same return type from every alternative, hence the explicit Phase on the
  // lambda. The branches are chosen at compile time, so each may use fields that its own
  // alternative alone has, such as reason or resumes_at.
  return std::visit(
      [](const auto& value) -> Phase {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, core::CastPhase::Connecting>) {
          return Phase::connecting();
        } else if constexpr (std::is_same_v<T, core::CastPhase::Casting>) {
          return Phase::casting();
        } else if constexpr (std::is_same_v<T, core::CastPhase::Reconnecting>) {
          return Phase::recovering(models::Recovery::reconnecting());
        } else if constexpr (std::is_same_v<T, core::CastPhase::Failed>) {
          return Phase::recovering(recovery_of(value.reason));
        } else if constexpr (std::is_same_v<T, core::CastPhase::ScheduledOff>) {
          return Phase::scheduled_off(text(value.resumes_at));
        } else {
          // Takes Stopped and also any alternative not named above, so a phase added to the core
          // would read as the end of the cast until it gets its own branch.
          return Phase::stopped();
        }
      },
      phase.value);
}

}  // namespace

QHash<QString, QString> to_core(const std::map<std::string, std::string>& map) {
  QHash<QString, QString> out;
  for (const auto& [key, value] : map) out.insert(qtext(key), qtext(value));
  return out;
}

QList<QString> to_core(const std::vector<std::string>& texts) {
  QList<QString> out;
  out.reserve(static_cast<qsizetype>(texts.size()));
  for (const auto& item : texts) out.push_back(qtext(item));
  return out;
}

std::vector<std::string> to_app(const QList<QString>& texts) {
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(texts.size()));
  for (const auto& item : texts) out.push_back(text(item));
  return out;
}

models::TV to_app(const core::Tv& tv) {
  return {text(tv.name), text(tv.host), text(tv.description_url), text(tv.udn)};
}

// The core's list of styles that draw the option has no counterpart in the application's record
// and isn't copied.
models::FaceOption to_app(const core::OptionInfo& option) {
  models::FaceOption out;
  out.id = text(option.id);
  out.label = text(option.label);
  out.kind = kind_of(option.kind);
  for (const auto& choice : option.choices) out.choices.push_back({text(choice.id), text(choice.label)});
  out.default_value = text(option.default_value);
  return out;
}

models::Face to_app(const core::FaceInfo& face) {
  models::Face out;
  out.id = text(face.id);
  out.name = text(face.name);
  out.description = text(face.description);
  for (const auto& style : face.styles) out.styles.push_back({text(style.id), text(style.name)});
  out.options = to_app_list<models::FaceOption>(face.options);
  out.data = to_app(face.data);
  out.from_user = face.from_user;
  return out;
}

core::FaceSelection to_core(const models::Showing& showing) {
  core::FaceSelection out;
  out.face_id = qtext(showing.face_id);
  if (showing.style_id) out.style_id = qtext(*showing.style_id);
  out.options = to_core(showing.options);
  return out;
}

core::SessionFilter to_core(const models::SessionFilter& filter) {
  core::SessionFilter out;
  out.hours = filter.hours;
  // No list and an empty list are different filters: the first stays unset, the second goes as a
  // present, empty list.
  if (filter.agents) out.agents = to_core(*filter.agents);
  return out;
}

core::DateTimeFormat to_core(const models::LocaleFormat& format) {
  // The values are matched by position, so their order must follow the fields of
  // core::DateTimeFormat. Neighbours share types, so swapping weekdays and months would still
  // compile.
  return {qtext(format.date_pattern),
          qtext(format.time_pattern),
          to_core(format.weekdays),
          to_core(format.months),
          qtext(format.am),
          qtext(format.pm),
          to_core(format.standalone_weekdays),
          to_core(format.standalone_months)};
}

models::CastSnapshot to_app(const core::CastStatus& status) {
  models::CastSnapshot out;
  out.phase = phase_of(status.phase);
  out.tv_state = text(status.tv_state);
  out.last_error = optional_text(status.last_error);
  out.redraws = status.redraws;
  return out;
}

core::RemoteHost to_core(const models::RemoteHost& host) {
  core::RemoteHost out;
  // The user has no field of its own in the core's record; it travels inside the id, so user ann
  // on host box goes as ann@box.
  out.alias = qtext(host.id());
  out.enabled = host.enabled;
  // The range is checked before the cast to 16 bits, which would wrap: 70000 would turn into 4464,
  // a valid but wrong port. Both ends pass, so 0 is sent as 0 and not as unset.
  if (host.port && *host.port >= 0 && *host.port <= 65535) out.port = static_cast<quint16>(*host.port);
  if (host.name) out.name = qtext(*host.name);
  return out;
}

models::HostStatus to_app(const core::HostStatus& status) {
  using State = models::HostStatus::State;
  models::HostStatus out;
  out.alias = text(status.alias);
  switch (status.state) {
    case core::HostState::Connecting:
      out.state = State::connecting;
      break;
    case core::HostState::Connected:
      out.state = State::connected;
      break;
    case core::HostState::Unreachable:
      out.state = State::unreachable;
      break;
    case core::HostState::AuthFailed:
      out.state = State::auth_failed;
      break;
  }
  out.last_seen = status.last_seen;
  out.error = optional_text(status.error);
  return out;
}

models::HostCheck to_app(const core::HostCheck& check) {
  using Outcome = models::HostCheck::Outcome;
  models::HostCheck out;
  switch (check.outcome) {
    case core::HostCheckOutcome::Connected:
      out.outcome = Outcome::connected;
      break;
    case core::HostCheckOutcome::Unreachable:
      out.outcome = Outcome::unreachable;
      break;
    case core::HostCheckOutcome::NeedsKey:
      out.outcome = Outcome::needs_key;
      break;
    case core::HostCheckOutcome::HostKeyChanged:
      out.outcome = Outcome::host_key_changed;
      break;
    case core::HostCheckOutcome::WrongPassword:
      out.outcome = Outcome::wrong_password;
      break;
    case core::HostCheckOutcome::PasswordsOff:
      out.outcome = Outcome::passwords_off;
      break;
  }
  // Copied whatever the outcome, so a check that failed can still say why and for which user.
  out.message = optional_text(check.message);
  out.user = optional_text(check.user);
  out.agents = to_app(check.agents);
  return out;
}

quint32 timeout_ms(models::Duration timeout) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count();  // toward zero
  // Negative counts go before the narrowing, which would wrap them: -1000 would become 4294966296,
  // a wait of almost fifty days.
  if (ms < 0) return 0;
  constexpr auto most = std::numeric_limits<quint32>::max();
  // The limit is widened to a signed 64-bit number so that the comparison is exact. Fifty days are
  // 4320000000 ms, above the limit of 4294967295, and give the limit.
  if (ms >= static_cast<std::int64_t>(most)) return most;
  return static_cast<quint32>(ms);
}

}  // namespace kirova::app::adapters
