// The few calls in which the two generations of the link interface differ.
//
// The service is written once; a build picks its interface generation with the compile
// definition DRAVEL_OLD_INTERFACE (and, for the oldest build, DRAVEL_OPEN_ARGV). Everything
// that differs between them is kept in the small wrappers below, so that no other file of
// the service needs an #if for it.
//
//                      current interface          older interface
//   list given back    MLReleaseInteger32List     MLDisownIntegerList (machine-word length)
//   head test          MLTestHead (int count)     MLCheckFunction (machine-word count)
//   wait for input     MLWaitForLinkActivity      no wait step
//   open from argv     MLOpenArgcArgv             MLOpenArgv (DRAVEL_OPEN_ARGV builds)
//   handler            the function itself        MLCreateMessageHandler (DRAVEL_OPEN_ARGV)
#pragma once

#include "mathlink.h"

namespace dravel::link {

// A list length as the link hands it out: a machine word.
using list_length = long;

inline void release_list(MLINK link, int* data, list_length length) {
#ifdef DRAVEL_OLD_INTERFACE
  MLDisownIntegerList(link, data, length);
#else
  MLReleaseInteger32List(link, data, static_cast<int>(length));
#endif
}

// Nonzero when the next expression has the head `head`; its argument count goes to *count.
inline int test_head(MLINK link, const char* head, long* count) {
#ifdef DRAVEL_OLD_INTERFACE
  return MLCheckFunction(link, head, count);
#else
  int narrow = 0;
  int found = MLTestHead(link, head, &narrow);
  *count = narrow;
  return found;
#endif
}

// 1 when input has arrived. The older interface has no wait step: its next read blocks.
inline int wait_for_input(MLINK link) {
#ifdef DRAVEL_OLD_INTERFACE
  (void)link;
  return 1;
#else
  return MLWaitForLinkActivity(link);
#endif
}

// The message handler's parameters: the oldest build's handler procedure takes the message
// as an unsigned machine word.
#ifdef DRAVEL_OPEN_ARGV
using handler_message = unsigned long;
using handler_argument = long;
#else
using handler_message = int;
using handler_argument = int;
#endif
using handler_procedure = void (*)(MLINK, handler_message, handler_argument);

inline MLMessageHandlerObject make_handler(MLENV env, handler_procedure procedure) {
#ifdef DRAVEL_OPEN_ARGV
  return MLCreateMessageHandler(env, procedure, nullptr);
#else
  (void)env;
  return procedure;
#endif
}

inline MLINK open_from_arguments(MLENV env, char** first, char** past_end, int* error) {
#ifdef DRAVEL_OPEN_ARGV
  return MLOpenArgv(env, first, past_end, error);
#else
  return MLOpenArgcArgv(env, static_cast<int>(past_end - first), first, error);
#endif
}

}  // namespace dravel::link
