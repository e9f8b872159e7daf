#include "base/socket.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace kirova::base {
namespace {

TEST(Socket, WriteToClosedPeerFailsInsteadOfKillingTheProcess) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  EXPECT_TRUE(set_no_sigpipe(pair[0]));
  ::close(pair[1]);
  auto result = send_all(pair[0], "hello");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().to_string(), "Broken pipe");
  ::close(pair[0]);
}

TEST(Socket, SendAllDeliversEveryByte) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  std::string big(200000, 'x');
  std::string got;
  std::thread reader([&] {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pair[1], buffer, sizeof buffer)) > 0) got.append(buffer, n);
  });
  ASSERT_TRUE(send_all(pair[0], big));
  ::close(pair[0]);
  reader.join();
  ::close(pair[1]);
  EXPECT_EQ(got, big);
}

TEST(Socket, NotASocketIsRefusedWithALogLine) {
  int fd = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 0);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(set_no_sigpipe(fd));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[http] SO_NOSIGPIPE: Socket operation on non-socket\n");
  ::close(fd);
}

}  // namespace
}  // namespace kirova::base
