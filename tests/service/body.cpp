// The service body around its link: the environment and the message handler it takes, what
// it does without an environment, a failed installation, and a run after the terminate
// message. MLInitialize and MLFlush are wrapped at link time (--wrap), to count the one and
// to make either fail on demand.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "link_peer.h"
#include "service.h"

namespace {

int initializations = 0;
bool no_environment = false;
bool flush_fails = false;

}  // namespace

extern "C" {
MLENV __real_MLInitialize(MLEnvironmentParameter parameters);
int __real_MLFlush(MLINK link);

MLENV __wrap_MLInitialize(MLEnvironmentParameter parameters) {
  ++initializations;
  return no_environment ? nullptr : __real_MLInitialize(parameters);
}
int __wrap_MLFlush(MLINK link) { return flush_fails ? 0 : __real_MLFlush(link); }
}

namespace {

using linktest::Bytes;
using linktest::RawPeer;
using linktest::Wire;

std::string command_line(const RawPeer& kernel) {
  return "-linkmode connect -linkname " + std::to_string(kernel.port());
}

// Runs the service against `kernel`: accepts its link, exchanges the handshake, sends
// `input` and takes everything the service sends until it closes the link. Its exit status.
int serve(RawPeer& kernel, const Bytes& input, Bytes& output) {
  const std::string line = command_line(kernel);
  auto status = std::async(std::launch::async, [&] { return MLMainString(line.c_str()); });
  EXPECT_TRUE(kernel.accept_within(10000)) << "the service did not connect";
  kernel.send(linktest::kHandshake);
  EXPECT_EQ(kernel.receive(linktest::kHandshake.size()), linktest::kHandshake);
  kernel.send(input);
  output = kernel.receive(1 << 24, 10000);
  EXPECT_EQ(status.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  return status.get();
}

bool ends_with(const Bytes& bytes, const Bytes& end) {
  return bytes.size() >= end.size() && std::equal(end.begin(), end.end(), bytes.end() - end.size());
}

TEST(ServiceBody, WithoutAnEnvironmentOpensNothingAndAlertsNothing) {
  RawPeer kernel;
  no_environment = true;
  testing::internal::CaptureStderr();
  EXPECT_EQ(MLMainString(command_line(kernel).c_str()), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  no_environment = false;
  EXPECT_FALSE(kernel.accept_within(0));
}

std::vector<std::pair<int, int>> messages;
void record_message(MLINK, dravel::link::handler_message message,
                    dravel::link::handler_argument argument) {
  messages.emplace_back(static_cast<int>(message), static_cast<int>(argument));
}

TEST(ServiceBody, TakesTheEnvironmentAndHandlerItFindsAndReleasesTheEnvironment) {
  RawPeer kernel;
  stdenv = __real_MLInitialize(nullptr);
  stdhandler = record_message;
  initializations = 0;
  messages.clear();
  Bytes output;
  // The terminate message ends the link's input; this handler does not set MLDone.
  EXPECT_EQ(serve(kernel, Wire().M(2, 7).M(3).M(1).bytes, output), 1);
  EXPECT_EQ(initializations, 0);
  EXPECT_EQ(stdenv, nullptr);
  EXPECT_EQ(messages, (std::vector<std::pair<int, int>>{{2, 7}, {3, 0}, {1, 0}}));
  EXPECT_TRUE(ends_with(output, Wire().Y("End").bytes));
  stdhandler = nullptr;
}

TEST(ServiceBody, AFailedInstallationServesNothing) {
  RawPeer kernel;
  flush_fails = true;
  Bytes output;
  const Bytes call = Wire().F("CallPacket", 2).I(1).F("List", 3).I(1).L({2, 3, 1}).I(3).E().bytes;
  EXPECT_EQ(serve(kernel, call, output), 1);
  flush_fails = false;
  // What was put still goes out when the link is closed: the install stream up to End, and
  // no answer after it.
  EXPECT_TRUE(ends_with(output, Wire().Y("End").bytes));
  stdhandler = nullptr;
}

TEST(ServiceBody, AfterTheTerminateMessageALaterRunInstallsAndStops) {
  RawPeer kernel;
  MLDone = 1;
  Bytes output;
  const Bytes call = Wire().F("CallPacket", 2).I(1).F("List", 3).I(1).L({2, 3, 1}).I(3).E().bytes;
  EXPECT_EQ(serve(kernel, call, output), 0);
  EXPECT_TRUE(ends_with(output, Wire().Y("End").bytes)) << "the call is not answered";
  MLDone = 0;
  stdhandler = nullptr;
}

}  // namespace
