// The fake core's exports: each reports the status and bytes the test set; the Caster's clone and free
// count references instead of touching a core object.
#include "fake_core.h"

#include <thread>

namespace kirova::core::testing {
namespace {

CoreBuffer answer(CallStatus* status) {
  auto& f = fake();
  if (f.code != 0) {
    status->code = f.code;
    status->error_buf = f.null_error ? CoreBuffer{0, 0, nullptr} : core_bytes(f.error);
    return CoreBuffer{0, 0, nullptr};
  }
  return core_bytes(f.result);
}

// For an export without a result.
void answer_status(CallStatus* status) {
  if (fake().code != 0) answer(status);
}

CoreApi make_api() {
  CoreApi api = linked_core();
  api.contract_version = [] {
    fake().version_calls++;
    std::this_thread::sleep_for(fake().version_delay);
    return fake().version;
  };
  api.checksum_method_caster_status = [] {
    return static_cast<std::uint16_t>(KIROVA_CHECKSUM_METHOD_CASTER_STATUS + (fake().wrong_checksum ? 1 : 0));
  };
  api.fn_func_discover_tvs = [](std::uint32_t, CallStatus* status) { return answer(status); };
  api.fn_func_list_agents = [](CallStatus* status) { return answer(status); };
  api.fn_func_remote_status = [](CallStatus* status) { return answer(status); };
  api.fn_func_context_schema = [](CallStatus* status) { return answer(status); };
  api.fn_func_set_remote_hosts = [](CoreBuffer hosts, CallStatus* status) {
    fake().result.assign(hosts.data, hosts.data + hosts.len);  // what was sent, for the test to read
    CallStatus ignored{};
    kirova_buffer_free(hosts, &ignored);
    answer_status(status);
  };
  api.fn_clone_caster = [](std::uint64_t handle, CallStatus*) {
    fake().clones++;
    fake().references++;
    return handle;
  };
  api.fn_free_caster = [](std::uint64_t, CallStatus*) {
    fake().frees++;
    fake().references--;
  };
  api.fn_method_caster_status = [](std::uint64_t, CallStatus* status) {
    fake().references--;
    return answer(status);
  };
  api.fn_method_caster_set_data = [](std::uint64_t, CoreBuffer key, CoreBuffer json, CallStatus* status) {
    fake().references--;
    CallStatus ignored{};
    kirova_buffer_free(key, &ignored);
    kirova_buffer_free(json, &ignored);
    answer_status(status);
  };
  return api;
}

}  // namespace

FakeCore& fake() {
  static FakeCore core;
  return core;
}

void install_fake_core() {
  static const CoreApi api = make_api();
  use_core(api);
}

CoreBuffer core_bytes(const std::vector<std::uint8_t>& bytes) {
  CallStatus status{};
  return kirova_buffer_from_bytes(BorrowedBytes{static_cast<std::int32_t>(bytes.size()), bytes.data()},
                                  &status);
}

}  // namespace kirova::core::testing
