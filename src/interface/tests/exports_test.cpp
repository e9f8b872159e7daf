// The exports as a C caller meets them: the buffer operations, every failure text of an argument that
// doesn't read, broken buffers, a declared error, a panic caught at the boundary, version and checksums.
#include <gtest/gtest.h>
#include <kirova/kirova.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/file.h"
#include "interface/scaffold.h"

namespace kirova::interface {
namespace {

using Bytes = std::vector<std::uint8_t>;

CoreBuffer buffer(const Bytes& bytes) {
  CallStatus status{};
  auto made =
      kirova_buffer_from_bytes(BorrowedBytes{static_cast<std::int32_t>(bytes.size()), bytes.data()}, &status);
  EXPECT_EQ(status.code, 0);
  return made;
}

CoreBuffer text(std::string_view value) { return buffer(Bytes(value.begin(), value.end())); }

// Frees the buffer and gives back its bytes.
Bytes take(CoreBuffer buffer) {
  Bytes bytes(buffer.data, buffer.data + buffer.len);
  CallStatus status{};
  kirova_buffer_free(buffer, &status);
  EXPECT_EQ(status.code, 0);
  return bytes;
}

std::string take_text(CoreBuffer buffer) {
  auto bytes = take(buffer);
  return std::string(bytes.begin(), bytes.end());
}

Bytes string_bytes(std::string_view value) {
  const auto size = static_cast<std::uint32_t>(value.size());
  Bytes out;
  out.reserve(4 + value.size());
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(size >> shift));
  for (const char c : value) out.push_back(static_cast<std::uint8_t>(c));
  return out;
}

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

const Bytes NONE{0};
const Bytes EMPTY_MAP{0, 0, 0, 0};

// render_preview with the given argument bytes; the status's code and text (a panic's message).
std::pair<int, std::string> preview(const Bytes& user_faces_dir, const Bytes& face, const Bytes& data,
                                    const Bytes& images = EMPTY_MAP, const Bytes& sessions = NONE) {
  CallStatus status{};
  auto result = kirova_fn_func_render_preview(text("/nonexistent"), buffer(user_faces_dir), buffer(face),
                                              buffer(data), 2.0, buffer(images), buffer(sessions), &status);
  EXPECT_EQ(result.len, 0u);
  EXPECT_EQ(result.data, nullptr);
  const std::string message = status.code == 2 ? take_text(status.error_buf) : (take(status.error_buf), "");
  return {status.code, message};
}

TEST(Exports, ArgumentsThatDoNotReadNameTheArgumentAndTheReason) {
  const Bytes face = join({string_bytes("clock"), NONE, EMPTY_MAP});
  struct Case {
    const char* what;
    Bytes user_faces_dir, face, data, sessions;
    std::string message;
  };
  const Case cases[] = {
      {"short buffer",
       NONE,
       {0, 0, 0, 9, 'c'},
       EMPTY_MAP,
       NONE,
       "Failed to convert arg 'face':\nnot enough bytes remaining in buffer (1 < 9)"},
      {"negative count",
       NONE,
       face,
       {0xFF, 0xFF, 0xFF, 0xFF},
       NONE,
       "Failed to convert arg 'data':\nout of range integral type conversion attempted"},
      {"optional tag",
       {2},
       face,
       EMPTY_MAP,
       NONE,
       "Failed to convert arg 'user_faces_dir':\nunexpected tag byte for Option"},
      {"invalid nested text", NONE, join({{0, 0, 0, 2, 'a', 0xFF}, NONE, EMPTY_MAP}), EMPTY_MAP, NONE,
       "Failed to convert arg 'face':\ninvalid utf-8 sequence of 1 bytes from index 1"},
      {"junk after the value",
       NONE,
       face,
       EMPTY_MAP,
       {0, 7},
       "Failed to convert arg 'sessions':\njunk data left in buffer after lifting (count: 1)"},
      {"empty where a value is due",
       NONE,
       face,
       {},
       NONE,
       "Failed to convert arg 'data':\nnot enough bytes remaining in buffer (0 < 4)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(preview(c.user_faces_dir, c.face, c.data, EMPTY_MAP, c.sessions), std::make_pair(2, c.message))
        << c.what;
  }
}

TEST(Exports, ABooleanByteOtherThanZeroOrOneIsRefused) {
  CallStatus status{};
  const Bytes host = join({string_bytes("pi"), {2}, NONE, NONE});
  kirova_fn_func_check_remote_host(buffer(host), &status);
  ASSERT_EQ(status.code, 2);
  EXPECT_EQ(take_text(status.error_buf), "Failed to convert arg 'host':\nunexpected byte for Boolean");
}

TEST(Exports, BrokenBuffersAreRefusedBeforeAnyByteIsRead) {
  CallStatus status{};
  kirova_fn_func_list_faces(text("/x"), CoreBuffer{3, 3, nullptr}, &status);
  ASSERT_EQ(status.code, 2);
  EXPECT_EQ(take_text(status.error_buf), "CoreBuffer has null data but a capacity or len other than 0");

  status = {};
  std::uint8_t byte = 0;
  kirova_buffer_free(CoreBuffer{1, 2, &byte}, &status);
  ASSERT_EQ(status.code, 2);
  EXPECT_EQ(take_text(status.error_buf), "CoreBuffer len exceeds its capacity");

  struct Case {
    BorrowedBytes bytes;
    std::string message;
  };
  const Case cases[] = {{{-1, &byte}, "bytes length negative or overflowed"},
                        {{2, nullptr}, "BorrowedBytes has null data but a len other than 0"}};
  for (const auto& c : cases) {
    status = {};
    auto made = kirova_buffer_from_bytes(c.bytes, &status);
    EXPECT_EQ(made.data, nullptr);
    ASSERT_EQ(status.code, 2);
    EXPECT_EQ(take_text(status.error_buf), c.message);
  }
}

TEST(Exports, BufferOperations) {
  CallStatus status{};
  for (CoreBuffer empty :
       {kirova_buffer_alloc(0, &status), kirova_buffer_from_bytes(BorrowedBytes{0, nullptr}, &status)}) {
    EXPECT_EQ(empty.capacity, 0u);
    EXPECT_EQ(empty.len, 0u);
    kirova_buffer_free(empty, &status);
  }
  CoreBuffer zeros = kirova_buffer_alloc(3, &status);
  EXPECT_EQ(Bytes(zeros.data, zeros.data + zeros.len), (Bytes{0, 0, 0}));
  CoreBuffer same = kirova_buffer_reserve(zeros, 0, &status);
  EXPECT_EQ(same.data, zeros.data);
  CoreBuffer grown = kirova_buffer_reserve(same, 10, &status);
  EXPECT_EQ(grown.len, 3u);
  EXPECT_GE(grown.capacity, 13u);
  EXPECT_EQ(take(grown), (Bytes{0, 0, 0}));
  EXPECT_EQ(status.code, 0);
}

TEST(Exports, AReserveThatWouldOverflowTheCapacityIsAPanicAndFreesTheBuffer) {
  CallStatus status{};
  CoreBuffer reserved = kirova_buffer_reserve(text("abc"), UINT64_MAX - 1, &status);
  EXPECT_EQ(reserved.data, nullptr);
  EXPECT_EQ(reserved.capacity, 0u);
  ASSERT_EQ(status.code, 2);
  EXPECT_EQ(take_text(status.error_buf), "len and additional overflow a buffer's capacity");
}

// An object whose first stop throws, as a stop that can't end its thread would. Like the Caster it stops
// itself when destroyed too, and a second stop does nothing.
struct Stubborn {
  inline static int destroyed = 0;
  bool stopped = false;
  void stop() {
    if (std::exchange(stopped, true)) return;
    throw std::runtime_error("the thread wouldn't end");
  }
  ~Stubborn() {
    stop();
    ++destroyed;
  }
};

// A method export as the generator writes them, with a text result made before the reference goes.
CoreBuffer stubborn_method(std::uint64_t handle, CallStatus* status) {
  return run_export<CoreBuffer>(status, [&]() -> Outcome<CoreBuffer> {
    HandleRef<Stubborn> self(handle);
    return self.finish(done_text("made"));
  });
}

TEST(Exports, AStopThatThrowsWhenTheLastReferenceGoesIsAPanic) {
  Stubborn::destroyed = 0;
  CallStatus status{};
  free_export<Stubborn>(new_handle(std::make_shared<Stubborn>()), &status);
  ASSERT_EQ(status.code, 2);
  EXPECT_EQ(take_text(status.error_buf), "the thread wouldn't end");
  EXPECT_EQ(Stubborn::destroyed, 1);

  // A method whose reference is the last: its result is dropped, and the panic reported instead.
  const std::uint64_t handle = new_handle(std::make_shared<Stubborn>());
  status = {};
  EXPECT_EQ(clone_export<Stubborn>(handle, &status), handle);
  free_export<Stubborn>(handle, &status);
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(Stubborn::destroyed, 1);
  const CoreBuffer result = stubborn_method(handle, &status);
  EXPECT_EQ(result.data, nullptr);
  EXPECT_EQ(result.len, 0u);
  ASSERT_EQ(status.code, 2);
  EXPECT_EQ(take_text(status.error_buf), "the thread wouldn't end");
  EXPECT_EQ(Stubborn::destroyed, 2);
}

TEST(Exports, ADeclaredErrorIsASerialisedKirovaError) {
  CallStatus status{};
  auto result = kirova_fn_func_list_faces(text("/nonexistent/faces"), buffer(NONE), &status);
  EXPECT_EQ(result.data, nullptr);
  ASSERT_EQ(status.code, 1);
  const Bytes error = take(status.error_buf);
  WireReader reader(error);
  std::int32_t variant = 0;
  std::string message;
  ASSERT_TRUE(wire::read_into(reader, variant));
  ASSERT_TRUE(wire::read_into(reader, message));
  EXPECT_EQ(variant, 1);
  EXPECT_NE(message.find("/nonexistent/faces"), std::string::npos) << message;
  EXPECT_EQ(reader.left(), 0u);
}

TEST(Exports, TheFaceToolsServerStartsServesAPortAndStops) {
  char folder[] = "/tmp/kirova-exports-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string faces = std::string(KIROVA_SOURCE_DIR) + "/faces";
  CallStatus status{};
  const std::uint64_t server =
      kirova_fn_constructor_mcpserver_start(buffer(join({string_bytes(faces),
                                                         string_bytes(std::string(folder) + "/Faces"),
                                                         {0x00, 0x00},
                                                         string_bytes("0123456789abcdef0123"),
                                                         NONE})),
                                            &status);
  if (status.code == 1) {
    auto error = take(status.error_buf);
    FAIL() << std::string(error.begin() + 8, error.end());
  }
  ASSERT_EQ(status.code, 0);
  ASSERT_NE(server, 0u);
  status = {};
  // A method takes over the reference it is given, as the application's call layer hands it a clone.
  EXPECT_NE(kirova_fn_method_mcpserver_port(kirova_fn_clone_mcpserver(server, &status), &status), 0);
  EXPECT_EQ(status.code, 0);
  kirova_fn_method_mcpserver_stop(kirova_fn_clone_mcpserver(server, &status), &status);
  EXPECT_EQ(status.code, 0);
  kirova_fn_free_mcpserver(server, &status);
  EXPECT_EQ(status.code, 0);
  std::filesystem::remove_all(folder);
}

TEST(Exports, AFaceToolsServerOverAMissingFacesFolderIsRefused) {
  CallStatus status{};
  EXPECT_EQ(kirova_fn_constructor_mcpserver_start(buffer(join({string_bytes("/nonexistent/faces"),
                                                               string_bytes("/nonexistent/user"),
                                                               {0x00, 0x00},
                                                               string_bytes("token"),
                                                               NONE})),
                                                  &status),
            0u);
  ASSERT_EQ(status.code, 1);
  auto error = take(status.error_buf);
  EXPECT_NE(std::string(error.begin() + 8, error.end()).find("/nonexistent/faces"), std::string::npos);
}

TEST(Exports, ThePanicBoundaryCatchesEveryException) {
  CallStatus status{};
  auto none =
      run_export<CoreBuffer>(&status, []() -> Outcome<CoreBuffer> { throw std::runtime_error("boom"); });
  EXPECT_EQ(none.data, nullptr);
  ASSERT_EQ(status.code, 2);
  EXPECT_EQ(take_text(status.error_buf), "boom");

  status = {};
  EXPECT_EQ(run_export<std::uint64_t>(&status, []() -> Outcome<std::uint64_t> { throw 42; }), 0u);
  ASSERT_EQ(status.code, 2);
  EXPECT_EQ(take_text(status.error_buf), "Unknown panic!");
}

TEST(Exports, TextsComeBackWhole) {
  struct Case {
    CoreBuffer (*get)(CallStatus*);
    const char* stored;
  };
  for (const Case& c : {Case{kirova_fn_func_context_schema, "src/context.schema.json"},
                        Case{kirova_fn_func_sample_context, "src/context.sample.json"}}) {
    CallStatus status{};
    const std::string text = take_text(c.get(&status));
    EXPECT_EQ(status.code, 0) << c.stored;
    EXPECT_EQ(text, base::read_file(std::filesystem::path(KIROVA_SOURCE_DIR) / c.stored).value()) << c.stored;
  }
}

// FNV-1a over the signature, folded to 16 bits, as the interface's checksums are made.
std::uint16_t checksum_of(std::string_view signature) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (const char c : signature) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
  hash ^= hash >> 32;
  hash ^= hash >> 16;
  return static_cast<std::uint16_t>(hash & 0xFFFF);
}

TEST(Exports, VersionAndChecksumsAreTheDeclarationTables) {
  // The table is written from the declarations both sides are generated from, not from the header.
  const auto table =
      base::read_file(std::filesystem::path(KIROVA_BINARY_DIR) / "src/interface/checksums.txt");
  ASSERT_TRUE(table) << table.error().to_string();
  std::map<std::string, std::pair<std::uint16_t, std::string>> declared;
  std::istringstream lines(*table);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "contract_version " + std::to_string(kirova_contract_version()));
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string name, signature;
    unsigned value = 0;
    fields >> name >> value >> std::ws;
    std::getline(fields, signature);
    declared[name] = {static_cast<std::uint16_t>(value), signature};
  }
  EXPECT_EQ(declared.size(), 31u);
  EXPECT_EQ(
      declared["kirova_checksum_method_caster_set_face"].second,
      "method Caster.set_face(face_id: string, style_id: optional<string>, options: map) -> void throws "
      "KirovaError[Failed(message: string)]");

  std::set<std::string> exported;
#define COMPARE(fn, macro)                     \
  exported.insert(#fn);                        \
  EXPECT_EQ(fn(), declared[#fn].first) << #fn; \
  EXPECT_EQ(fn(), checksum_of(declared[#fn].second)) << #fn << ": " << declared[#fn].second;
  KIROVA_FOR_EACH_CHECKSUM(COMPARE)
#undef COMPARE
  std::set<std::string> names;
  for (const auto& [name, entry] : declared) names.insert(name);
  EXPECT_EQ(exported, names);
}

}  // namespace
}  // namespace kirova::interface
