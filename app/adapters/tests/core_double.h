// A core behind the call table for the adapters' tests: every export the adapters use records its
// arguments' bytes and answers with what the test set (a value, the core's failure, or a panic).
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/call.h"

namespace kirova::app::adapters::testing {

struct Answer {
  int code = 0;      // 0 the value, 1 KirovaError, 2 a panic
  QString message;   // for codes 1 and 2
  QByteArray value;  // the result's bytes in the interface's form
};

class CoreDouble {
 public:
  // What the export `name` (as in the call table, e.g. "discover_tvs") answers from now on.
  void answer(const std::string& name, Answer answer);
  template <class T>
  void answer_value(const std::string& name, const T& value) {
    core::CoreBufferWriter writer;
    write(writer, value);
    answer(name, Answer{0, {}, writer.bytes()});
  }
  void fail(const std::string& name, const QString& message) { answer(name, Answer{1, message, {}}); }
  void panic(const std::string& name, const QString& message) { answer(name, Answer{2, message, {}}); }

  // Every call of `name` so far, each as its buffer arguments' bytes in order.
  std::vector<std::vector<QByteArray>> calls(const std::string& name);
  std::vector<std::uint32_t> discover_timeouts();
  std::vector<double> preview_session_hours();
  int caster_frees();
  void reset();

  // Used by the table's exports.
  CoreBuffer respond(const std::string& name, std::vector<CoreBuffer> arguments, CallStatus* status);
  void record_number(std::uint32_t timeout);
  void record_hours(double hours);
  void record_free();

 private:
  std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  std::map<std::string, std::vector<std::vector<QByteArray>>> calls_;
  std::vector<std::uint32_t> timeouts_;
  std::vector<double> hours_;
  int frees_ = 0;
};

CoreDouble& core_double();
// Before the first core call of the process.
void install_core_double();

// One value read back from its bytes, the whole buffer used.
template <class T>
T decode(const QByteArray& bytes) {
  core::CoreBufferReader reader(reinterpret_cast<const std::uint8_t*>(bytes.constData()), bytes.size());
  T value{};
  if (!read_into(reader, value) || reader.offset() != reader.count()) ADD_FAILURE() << "did not read";
  return value;
}
inline QString decode_text(const QByteArray& bytes) { return QString::fromUtf8(bytes); }

}  // namespace kirova::app::adapters::testing
