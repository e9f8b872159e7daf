// The operations behind the exports: each converts the interface's records into the engine's own, calls
// the engine, and converts what it gives back.
#include <utility>

#include "dlna/announce.h"
#include "dlna/discover.h"
#include "engine/context_texts.h"
#include "engine/face_functions.h"
#include "engine/previews.h"
#include "interface/generated.h"

namespace kirova::interface::operations {
namespace {

faces::FaceSelection core_of(FaceSelection face) {
  return faces::FaceSelection{.face_id = std::move(face.face_id),
                              .style_id = std::move(face.style_id),
                              .options = std::move(face.options)};
}

sessions::SessionFilter core_of(SessionFilter filter) {
  return sessions::SessionFilter{.hours = filter.hours, .agents = std::move(filter.agents)};
}

std::optional<sessions::SessionFilter> core_of(std::optional<SessionFilter> filter) {
  if (!filter) return std::nullopt;
  return core_of(std::move(*filter));
}

engine::CastConfig core_of(CastConfig config) {
  engine::CastConfig out;
  out.description_url = std::move(config.description_url);
  out.faces_dir = std::move(config.faces_dir);
  out.face = core_of(std::move(config.face));
  out.port = config.port;
  out.fps = config.fps;
  out.session_hours = config.session_hours;
  out.sessions = core_of(std::move(config.sessions));
  out.care = std::move(config.care);
  if (config.user_faces_dir) out.user_faces_dir = std::move(*config.user_faces_dir);
  return out;
}

OptionKind wire_of(faces::OptionKind kind) {
  switch (kind) {
    case faces::OptionKind::choice:
      return OptionKind::Choice;
    case faces::OptionKind::toggle:
      return OptionKind::Toggle;
    case faces::OptionKind::colour:
      return OptionKind::Colour;
    case faces::OptionKind::text:
      break;
  }
  return OptionKind::Text;
}

OptionInfo wire_of(faces::OptionInfo option) {
  OptionInfo out{.id = std::move(option.id),
                 .label = std::move(option.label),
                 .kind = wire_of(option.kind),
                 .choices = {},
                 .default_value = std::move(option.default_value),
                 .styles = std::move(option.styles)};
  for (auto& choice : option.choices)
    out.choices.push_back(ChoiceInfo{.id = std::move(choice.id), .label = std::move(choice.label)});
  return out;
}

std::vector<OptionInfo> wire_of(std::vector<faces::OptionInfo> options) {
  std::vector<OptionInfo> out;
  for (auto& option : options) out.push_back(wire_of(std::move(option)));
  return out;
}

FaceInfo wire_of(faces::FaceInfo face) {
  FaceInfo out{.id = std::move(face.id),
               .name = std::move(face.name),
               .description = std::move(face.description),
               .styles = {},
               .options = wire_of(std::move(face.options)),
               .data = std::move(face.data),
               .from_user = face.from_user};
  for (auto& style : face.styles)
    out.styles.push_back(StyleInfo{.id = std::move(style.id), .name = std::move(style.name)});
  return out;
}

FailReason wire_of(const recovery::FailReason& reason) {
  switch (reason.kind) {
    case recovery::FailKind::StoppedOnTv:
      return {FailReason::StoppedOnTv{}};
    case recovery::FailKind::TvUnreachable:
      return {FailReason::TvUnreachable{}};
    case recovery::FailKind::TvRefused:
      break;
  }
  return {FailReason::TvRefused{.message = reason.message}};
}

CastPhase wire_of(const recovery::CastPhase& phase) {
  using recovery::PhaseKind;
  switch (phase.kind) {
    case PhaseKind::Connecting:
      return {CastPhase::Connecting{}};
    case PhaseKind::Casting:
      return {CastPhase::Casting{}};
    case PhaseKind::Reconnecting:
      return {CastPhase::Reconnecting{}};
    case PhaseKind::Failed:
      return {CastPhase::Failed{.reason = wire_of(phase.reason)}};
    case PhaseKind::ScheduledOff:
      return {CastPhase::ScheduledOff{.resumes_at = phase.resumes_at}};
    case PhaseKind::Stopped:
      break;
  }
  return {CastPhase::Stopped{}};
}

HostState wire_of(engine::HostState state) {
  switch (state) {
    case engine::HostState::Connecting:
      return HostState::Connecting;
    case engine::HostState::Connected:
      return HostState::Connected;
    case engine::HostState::Unreachable:
      return HostState::Unreachable;
    case engine::HostState::AuthFailed:
      break;
  }
  return HostState::AuthFailed;
}

}  // namespace

CheckReport check_face(std::string faces_dir, std::string user_faces_dir, std::string face_id) {
  auto report = engine::check_face(faces_dir, user_faces_dir, face_id);
  CheckReport out{
      .face_id = std::move(report.face_id), .passed = report.passed, .findings = {}, .previews = {}};
  for (auto& finding : report.findings)
    out.findings.push_back(CheckFinding{
        .level = finding.level == engine::CheckLevel::Error ? CheckLevel::Error : CheckLevel::Warning,
        .rule = std::move(finding.rule),
        .message = std::move(finding.message),
        .at = std::move(finding.at)});
  for (auto& preview : report.previews)
    out.previews.push_back(CheckPreview{.style_id = std::move(preview.style_id),
                                        .state = std::move(preview.state),
                                        .jpeg = std::move(preview.jpeg)});
  return out;
}

std::string context_schema() { return engine::context_schema(); }

std::string sample_context() { return engine::sample_context(); }

base::Result<void> delete_user_face(std::string faces_dir, std::string user_faces_dir, std::string face_id) {
  return engine::delete_user_face(faces_dir, user_faces_dir, face_id);
}

base::Result<std::vector<Tv>> discover_tvs(std::uint32_t timeout_ms) {
  auto found = KIROVA_TRY(dlna::discover_tvs(timeout_ms));
  std::vector<Tv> out;
  for (auto& tv : found)
    out.push_back(Tv{.name = std::move(tv.name),
                     .host = std::move(tv.host),
                     .description_url = std::move(tv.description_url),
                     .udn = std::move(tv.udn)});
  return out;
}

base::Result<std::vector<std::string>> await_tv_announcements(std::uint32_t timeout_ms) {
  return dlna::await_announcements(std::chrono::milliseconds(timeout_ms));
}

std::vector<AgentInfo> list_agents() {
  std::vector<AgentInfo> out;
  for (auto& agent : engine::list_agents())
    out.push_back(AgentInfo{.id = std::move(agent.id), .name = std::move(agent.name)});
  return out;
}

base::Result<std::vector<FaceInfo>> list_faces(std::string faces_dir,
                                               std::optional<std::string> user_faces_dir) {
  auto listed = KIROVA_TRY(engine::list_faces(faces_dir, user_faces_dir));
  std::vector<FaceInfo> out;
  for (auto& face : listed) out.push_back(wire_of(std::move(face)));
  return out;
}

std::vector<HostStatus> remote_status() {
  std::vector<HostStatus> out;
  for (auto& host : engine::remote_status())
    out.push_back(HostStatus{.alias = std::move(host.alias),
                             .state = wire_of(host.state),
                             .last_seen = host.last_seen,
                             .error = std::move(host.error)});
  return out;
}

base::Result<Bytes> render_preview(std::string faces_dir, std::optional<std::string> user_faces_dir,
                                   FaceSelection face, StringMap data, double session_hours, BytesMap images,
                                   std::optional<SessionFilter> sessions) {
  return engine::render_preview(faces_dir, user_faces_dir, core_of(std::move(face)), data, session_hours,
                                images, core_of(std::move(sessions)));
}

base::Result<void> set_date_time_format(DateTimeFormat format) {
  return engine::set_date_time_format(clock::DateTimeFormat{
      .date_pattern = std::move(format.date_pattern),
      .time_pattern = std::move(format.time_pattern),
      .weekdays = std::move(format.weekdays),
      .months = std::move(format.months),
      .am = std::move(format.am),
      .pm = std::move(format.pm),
      .standalone_weekdays = std::move(format.standalone_weekdays),
      .standalone_months = std::move(format.standalone_months),
  });
}

std::vector<OptionInfo> tv_care_options() { return wire_of(engine::tv_care_options()); }

base::Result<std::shared_ptr<CasterObject>> caster_start(CastConfig config) {
  return engine::Caster::start(core_of(std::move(config)));
}

Bytes caster_current_frame(CasterObject& self) { return self.current_frame(); }

base::Result<void> caster_set_care(CasterObject& self, StringMap options) { return self.set_care(options); }

base::Result<void> caster_set_data(CasterObject& self, std::string key, std::string json) {
  return self.set_data(key, json);
}

base::Result<void> caster_set_face(CasterObject& self, std::string face_id,
                                   std::optional<std::string> style_id, StringMap options) {
  return self.set_face(std::move(face_id), std::move(style_id), std::move(options));
}

base::Result<void> caster_set_image(CasterObject& self, std::string key, Bytes bytes) {
  return self.set_image(key, std::move(bytes));
}

base::Result<void> caster_set_options(CasterObject& self, StringMap options) {
  return self.set_options(std::move(options));
}

base::Result<void> caster_set_sessions(CasterObject& self, SessionFilter filter) {
  return self.set_sessions(core_of(std::move(filter)));
}

CastStatus caster_status(CasterObject& self) {
  auto status = self.status();
  return CastStatus{.phase = wire_of(status.phase),
                    .tv_name = std::move(status.tv_name),
                    .tv_state = std::move(status.tv_state),
                    .stream_url = std::move(status.stream_url),
                    .redraws = status.redraws,
                    .tv_error = std::move(status.tv_error),
                    .face_error = std::move(status.face_error),
                    .last_error = std::move(status.last_error)};
}

void caster_stop(CasterObject& self) { self.stop(); }

}  // namespace kirova::interface::operations
