// The argument readers and the dispatch, driven in-process on a link whose far end is a raw
// peer. The link layer's give-back operations are wrapped at link time (--wrap), so that the
// test sees which lists come back, in which order, with which length and through which
// generation of the interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "link_peer.h"
#include "service.h"

namespace {

struct GivenBack {
  long length;
  bool disowned;  // through MLDisownIntegerList rather than MLReleaseInteger32List
};
std::vector<GivenBack> given_back;

}  // namespace

extern "C" {
void __real_MLReleaseInteger32List(MLINK link, int* data, int count);
void __real_MLDisownIntegerList(MLINK link, int* data, long count);

void __wrap_MLReleaseInteger32List(MLINK link, int* data, int count) {
  given_back.push_back({count, false});
  __real_MLReleaseInteger32List(link, data, count);
}
void __wrap_MLDisownIntegerList(MLINK link, int* data, long count) {
  given_back.push_back({count, true});
  __real_MLDisownIntegerList(link, data, count);
}
}

namespace {

using linktest::Bytes;
using linktest::Wire;

#ifdef DRAVEL_OLD_INTERFACE
constexpr bool kOlderInterface = true;
#else
constexpr bool kOlderInterface = false;
#endif

std::vector<int> ints(int count, int first = 1) {
  std::vector<int> values;
  for (int i = 0; i < count; ++i) values.push_back(first + i);
  return values;
}

class Served : linktest::PeerLink {
 public:
  // Sends the call packet, dispatches it like the packet loop does and returns what the
  // dispatch reported; the answer's bytes go to `answer`.
  int dispatch(const Wire& call, Bytes& answer, dispatch_entry* table = nullptr, int size = 0) {
    peer_.send(call);
    given_back.clear();
    if (MLNextPacket(link_) != CALLPKT) return -1;
    int result = table ? MLDoCallPacket_(link_, table, size) : MLDoCallPacket(link_);
    // A marker after the answer shows where it ends, without waiting for more to come.
    MLClearError(link_);
    MLPutSymbol(link_, "end of answer");
    MLFlush(link_);
    const Bytes marker = Wire().Y("end of answer").bytes;
    answer.clear();
    while (answer.size() < marker.size() ||
           !std::equal(marker.begin(), marker.end(), answer.end() - marker.size())) {
      Bytes more = peer_.receive(1, 5000);
      if (more.empty()) return -2;
      answer.insert(answer.end(), more.begin(), more.end());
    }
    answer.resize(answer.size() - marker.size());
    return result;
  }
};

const Bytes kFailed = Wire().Y("$Failed").E().bytes;

// Each list of a call has its own length, so the lengths given back name the lists.
TEST(ArgumentReaders, GiveBackWhatTheyObtainedLastFirst) {
  // MLCanonicalPerm on degree 10 with lists of lengths perm 10, base 1, GS 20, freeps 0,
  // vds 3, dummies 4, mQ 5, vrs 6, repes 2: a configuration the writer serves.
  auto canonical = [](bool vrs_readable) {
    Wire call;
    call.F("CallPacket", 2).I(2).F("List", 11);
    call.L({2, 1, 3, 4, 5, 6, 7, 8, 9, 10}).I(10).I(0).L({1});
    call.L({2, 1, 3, 4, 5, 6, 7, 8, 9, 10, 1, 2, 4, 3, 5, 6, 7, 8, 9, 10});
    call.L({}).L({2, 2, 0}).L({1, 2, 3, 4}).L({1, 1, 1, 0, 0});
    if (vrs_readable) {
      call.L({0, 0, 0, 0, 1, 1});
    } else {
      call.I(6);
    }
    return call.L({5, 6}).E();
  };
  struct Case {
    std::string what;
    Wire call;
    bool failed;
    std::vector<long> lengths;
  };
  std::vector<Case> cases = {
      {"MLSchreierSims",
       Wire().F("CallPacket", 2).I(0).F("List", 3).L({1}).L({2, 3, 1}).I(3).E(),
       false,
       {3, 1}},
      {"MLSchreierSims, n unreadable",
       Wire().F("CallPacket", 2).I(0).F("List", 3).L({1}).L({2, 3, 1}).L({3}).E(),
       true,
       {3, 1}},
      {"MLOrbit",
       Wire().F("CallPacket", 2).I(1).F("List", 3).I(1).L({2, 3, 1}).I(3).E(),
       false,
       {3}},
      {"MLOrbit, point unreadable",
       Wire().F("CallPacket", 2).I(1).F("List", 3).L({1}).L({2, 3, 1}).I(3).E(),
       true,
       {}},
      {"MLCanonicalPerm", canonical(true), false, {2, 6, 5, 4, 3, 0, 20, 1, 10}},
      {"MLCanonicalPerm, vrs unreadable", canonical(false), true, {5, 4, 3, 0, 20, 1, 10}},
      {"MLCanonicalPerm, deg unreadable",
       Wire().F("CallPacket", 2).I(2).F("List", 11).L(ints(4)).L({4}).E(),
       true,
       {4}},
      {"MLSchreierSims, two arguments",
       Wire().F("CallPacket", 2).I(0).F("List", 2).L({1}).L({2, 3, 1}).E(),
       true,
       {}},
  };
#if DRAVEL_ROW_COUNT >= 4
  cases.push_back(
      {"MLSetStabilizer",
       Wire().F("CallPacket", 2).I(3).F("List", 4).L({1, 2}).I(3).L({1}).L({2, 3, 1}).E(),
       false,
       {3, 1, 2}});
#endif
#if DRAVEL_ROW_COUNT >= 7
  for (int index : {4, 5, 6}) {
    cases.push_back({"row " + std::to_string(index),
                     Wire()
                         .F("CallPacket", 2)
                         .I(index)
                         .F("List", 4)
                         .I(4)
                         .L({1, 2})
                         .L({2, 1, 3, 4, 1, 3, 2, 4, 1, 2, 4, 3})
                         .L({3})
                         .E(),
                     false,
                     {1, 12, 2}});
  }
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Served served;
    Bytes answer;
    EXPECT_EQ(served.dispatch(c.call, answer), 1);
    if (c.failed) {
      EXPECT_EQ(answer, kFailed);
    } else {
      EXPECT_NE(answer, kFailed);
      ASSERT_FALSE(answer.empty());
      EXPECT_EQ(answer.back(), 'E');
    }
    std::vector<long> lengths;
    for (const GivenBack& g : given_back) {
      lengths.push_back(g.length);
      EXPECT_EQ(g.disowned, kOlderInterface) << "the other interface generation's give-back";
    }
    EXPECT_EQ(lengths, c.lengths);
  }
}

// A table row may skip the head and count test (a negative count) or ask for at least its
// count; no row of the template does either, but the dispatch honours the table it is given.
int read_one_and_answer(MLINK link) {
  int value = 0;
  if (!MLGetInteger(link, &value) || !MLNewPacket(link)) return 0;
  return MLPutInteger(link, value);
}

TEST(MLDoCallPacket_, HonoursTheTableItIsGiven) {
  dispatch_entry table[] = {{-1, 0, read_one_and_answer, "unchecked"},
                            {2, 1, read_one_and_answer, "at least two"}};
  struct Case {
    Wire call;
    Bytes answer;
  };
  const Case cases[] = {
      {Wire().F("CallPacket", 2).I(0).I(5).E(), Wire().I(5).E().bytes},
      {Wire().F("CallPacket", 2).I(1).F("List", 3).I(6).I(0).I(0).E(), Wire().I(6).E().bytes},
      {Wire().F("CallPacket", 2).I(1).F("List", 2).I(7).I(0).E(), Wire().I(7).E().bytes},
      {Wire().F("CallPacket", 2).I(1).F("List", 1).I(8).E(), kFailed},
      {Wire().F("CallPacket", 2).I(2).F("List", 2).I(9).I(0).E(), kFailed},
  };
  for (const Case& c : cases) {
    Served served;
    Bytes answer;
    EXPECT_EQ(served.dispatch(c.call, answer, table, 2), 1);
    EXPECT_EQ(answer, c.answer);
  }
}

}  // namespace
