// The double's call table: the linked library for buffers, version and checksums, recording fakes for
// the exports the adapters call.
#include "core_double.h"

#include <gtest/gtest.h>

namespace kirova::app::adapters::testing {
namespace {

// Fakes the core by copying the linked library's call table and replacing chosen entries with
// lambdas that end in one CoreDouble shared by the process. Buffer arguments are copied out, freed
// and logged under the export's name; the Answer stored for that name then decides the status and
// the returned buffer. Scalars are logged in lists of their own, because respond() carries only
// buffers. Entries that aren't replaced still run the library's code. One mutex guards the answers
// and the records, and reset() empties both while leaving the table installed.
QByteArray take(CoreBuffer buffer) {
  QByteArray bytes(reinterpret_cast<const char*>(buffer.data), static_cast<qsizetype>(buffer.len));
  core::free_buffer(buffer);
  return bytes;
}

CoreBuffer respond(const char* name, std::vector<CoreBuffer> arguments, CallStatus* status) {
  return core_double().respond(name, std::move(arguments), status);
}

// For an export without a result: the empty answer's buffer goes back at once.
void respond_void(const char* name, std::vector<CoreBuffer> arguments, CallStatus* status) {
  // A value set for such an export is dropped here as well. After a failure or a panic, data is
  // null and there is nothing to free.
  auto answered = respond(name, std::move(arguments), status);
  if (answered.data) core::free_buffer(answered);
}

core::CoreApi make_api() {
  core::CoreApi api = core::linked_core();
  api.fn_func_discover_tvs = [](std::uint32_t timeout, CallStatus* status) {
    // Recorded before answering, so the timeout shows up even when the answer is a failure.
    core_double().record_number(timeout);
    return respond("discover_tvs", {}, status);
  };
  api.fn_func_list_faces = [](CoreBuffer faces, CoreBuffer user, CallStatus* status) {
    return respond("list_faces", {faces, user}, status);
  };
  api.fn_func_delete_user_face = [](CoreBuffer faces, CoreBuffer user, CoreBuffer id, CallStatus* status) {
    respond_void("delete_user_face", {faces, user, id}, status);
  };
  api.fn_func_render_preview = [](CoreBuffer faces, CoreBuffer user, CoreBuffer face, CoreBuffer data,
                                  double hours, CoreBuffer images, CoreBuffer sessions, CallStatus* status) {
    // The hours aren't among the logged buffers, so a recorded call holds six entries and images
    // sits at index 4, straight after data.
    core_double().record_hours(hours);
    return respond("render_preview", {faces, user, face, data, images, sessions}, status);
  };
  api.fn_func_tv_care_options = [](CallStatus* status) { return respond("tv_care_options", {}, status); };
  api.fn_func_set_date_time_format = [](CoreBuffer format, CallStatus* status) {
    respond_void("set_date_time_format", {format}, status);
  };
  api.fn_func_ssh_config_hosts = [](CallStatus* status) { return respond("ssh_config_hosts", {}, status); };
  api.fn_func_set_remote_hosts = [](CoreBuffer hosts, CallStatus* status) {
    respond_void("set_remote_hosts", {hosts}, status);
  };
  api.fn_func_remote_status = [](CallStatus* status) { return respond("remote_status", {}, status); };
  api.fn_func_check_remote_host = [](CoreBuffer host, CallStatus* status) {
    return respond("check_remote_host", {host}, status);
  };
  api.fn_func_set_up_key_login = [](CoreBuffer host, CoreBuffer password, CallStatus* status) {
    return respond("set_up_key_login", {host, password}, status);
  };
  api.fn_func_ssh_public_key = [](CallStatus* status) { return respond("ssh_public_key", {}, status); };
  api.fn_func_forget_host_key = [](CoreBuffer host, CallStatus* status) {
    respond_void("forget_host_key", {host}, status);
  };
  api.fn_constructor_caster_start = [](CoreBuffer config, CallStatus* status) -> std::uint64_t {
    respond_void("caster_start", {config}, status);
    // respond() writes the code only on failure, so this test relies on the caller passing in a
    // status whose code is 0. The handle 7 is just a fixed nonzero number: the fakes below ignore
    // the handle they are given.
    return status->code == 0 ? 7 : 0;
  };
  // A clone shares its original's number and isn't recorded, yet each handle is freed on its own:
  // one start plus one clone, both released, makes caster_frees() 2.
  api.fn_clone_caster = [](std::uint64_t handle, CallStatus*) { return handle; };
  api.fn_free_caster = [](std::uint64_t, CallStatus*) { core_double().record_free(); };
  api.fn_method_caster_status = [](std::uint64_t, CallStatus* status) {
    return respond("caster_status", {}, status);
  };
  api.fn_method_caster_current_frame = [](std::uint64_t, CallStatus* status) {
    return respond("caster_current_frame", {}, status);
  };
  api.fn_method_caster_set_face = [](std::uint64_t, CoreBuffer id, CoreBuffer style, CoreBuffer options,
                                     CallStatus* status) {
    respond_void("caster_set_face", {id, style, options}, status);
  };
  api.fn_method_caster_set_sessions = [](std::uint64_t, CoreBuffer filter, CallStatus* status) {
    respond_void("caster_set_sessions", {filter}, status);
  };
  api.fn_method_caster_set_data = [](std::uint64_t, CoreBuffer key, CoreBuffer json, CallStatus* status) {
    respond_void("caster_set_data", {key, json}, status);
  };
  api.fn_method_caster_set_care = [](std::uint64_t, CoreBuffer options, CallStatus* status) {
    respond_void("caster_set_care", {options}, status);
  };
  api.fn_method_caster_stop = [](std::uint64_t, CallStatus* status) {
    respond_void("caster_stop", {}, status);
  };
  return api;
}

}  // namespace

void CoreDouble::answer(const std::string& name, Answer answer) {
  std::lock_guard lock(mutex_);
  // Stays in force for every later call of the name until it is replaced or reset() runs; answers
  // aren't queued or used up.
  answers_[name] = std::move(answer);
}

std::vector<std::vector<QByteArray>> CoreDouble::calls(const std::string& name) {
  std::lock_guard lock(mutex_);
  // A name that was never called gives an empty list. The result is a copy, so a test can walk it
  // while other threads keep recording.
  return calls_[name];
}

std::vector<std::uint32_t> CoreDouble::discover_timeouts() {
  std::lock_guard lock(mutex_);
  return timeouts_;
}

std::vector<double> CoreDouble::preview_session_hours() {
  std::lock_guard lock(mutex_);
  return hours_;
}

int CoreDouble::caster_frees() {
  std::lock_guard lock(mutex_);
  return frees_;
}

void CoreDouble::reset() {
  std::lock_guard lock(mutex_);
  answers_.clear();
  calls_.clear();
  timeouts_.clear();
  hours_.clear();
  frees_ = 0;
}

CoreBuffer CoreDouble::respond(const std::string& name, std::vector<CoreBuffer> arguments,
                               CallStatus* status) {
  std::vector<QByteArray> bytes;
  // The callee owns its argument buffers, so they are taken whatever the answer will be; skipping
  // this on the failure paths would leak them.
  for (auto buffer : arguments) bytes.push_back(take(buffer));
  Answer answer;
  {
    std::lock_guard lock(mutex_);
    calls_[name].push_back(std::move(bytes));
    // Copied so that the result is built outside the lock. A name without an answer gets a default
    // one here: code 0 and an empty value.
    answer = answers_[name];
  }
  if (answer.code == 1) {
    status->code = 1;
    // The two failures differ in form: code 1 carries a serialized KirovaError, code 2 the bare
    // message text. Both return a null buffer, so the error buffer is the only thing handed to the
    // caller.
    status->error_buf = core::lower_value(core::KirovaError{answer.message});
    return CoreBuffer{0, 0, nullptr};
  }
  if (answer.code == 2) {
    status->code = 2;
    status->error_buf = core::lower_text(answer.message);
    return CoreBuffer{0, 0, nullptr};
  }
  // The status is left untouched on success.
  return core::lower_bytes(answer.value);
}

void CoreDouble::record_number(std::uint32_t timeout) {
  std::lock_guard lock(mutex_);
  timeouts_.push_back(timeout);
}

void CoreDouble::record_hours(double hours) {
  std::lock_guard lock(mutex_);
  hours_.push_back(hours);
}

void CoreDouble::record_free() {
  std::lock_guard lock(mutex_);
  ++frees_;
}

CoreDouble& core_double() {
  // Built on first use, and C++ makes that initialization thread-safe, so exports may reach it
  // from several threads.
  static CoreDouble double_;
  return double_;
}

void install_core_double() {
  // Being static, the table is built once and outlives every core call made through it; a second
  // install passes the same one.
  static const core::CoreApi api = make_api();
  core::use_core(api);
}

}  // namespace kirova::app::adapters::testing
