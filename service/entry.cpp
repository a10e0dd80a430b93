// The life of the program as an installable program: open the one link named on the command
// line, install the remote functions, serve calls until the kernel lets go, close.
#include "service.h"

MLENV stdenv = nullptr;
MLMessageHandlerObject stdhandler = nullptr;
MLYieldFunctionObject stdyielder = nullptr;
int MLDone = 0;
int MLAbort = 0;

namespace {

constexpr int far_argv_size = 128;
char* far_argv[far_argv_size];

// The reply to a resume packet: we are an installable program, not a front end. Tells the
// kernel so (message "notfe" on $ParentLink, which is set to what came with the resume
// packet) and skips everything up to and including the kernel's suspend packet.
// 1 when the link is free of error afterwards.
int refuse_to_be_a_frontend(MLINK link) {
  // The puts' results are not tested: a failure shows in MLError below.
  MLPutFunction(link, "EvaluatePacket", 1);
  MLPutFunction(link, "Module", 2);
  MLPutFunction(link, "List", 1);
  MLPutFunction(link, "Set", 2);
  MLPutSymbol(link, "me");
  MLPutSymbol(link, "$ParentLink");
  MLPutFunction(link, "CompoundExpression", 3);
  MLPutFunction(link, "Set", 2);
  MLPutSymbol(link, "$ParentLink");
  // A resume packet without its expression would leave the reply cut short here, and the
  // next answer would be read as the rest of it. The kernel's $ParentLink then stays as it was.
  if (!MLTransferExpression(link, link) && MLClearError(link)) MLPutSymbol(link, "me");
  MLPutFunction(link, "Message", 2);
  MLPutFunction(link, "MessageName", 2);
  MLPutSymbol(link, "$ParentLink");
  MLPutString(link, "notfe");
  MLPutSymbol(link, "me");
  MLPutSymbol(link, "me");
  MLEndPacket(link);

  int packet;
  while ((packet = MLNextPacket(link)) != ILLEGALPKT && packet != SUSPENDPKT) MLNewPacket(link);
  MLNewPacket(link);
  return MLError(link) == MLEOK;
}

// The service body. The link is opened from the argument range [first, past_end) or, when
// `command_line` is given, from that string; the link layer parses either, we read no option.
int MLMain_(char** first, char** past_end, const char* command_line) {
  if (stdenv == nullptr) stdenv = MLInitialize(nullptr);
  if (stdenv == nullptr) return MLDone ? 0 : 1;

  if (stdhandler == nullptr) stdhandler = dravel::link::make_handler(stdenv, MLDefaultHandler);

  int error = MLEOK;
  MLINK link = command_line != nullptr
                   ? MLOpenString(stdenv, command_line, &error)
                   : dravel::link::open_from_arguments(stdenv, first, past_end, &error);
  if (link == nullptr) {
    MLAlert(stdenv, MLErrorString(stdenv, error));
  } else {
    if (stdyielder != nullptr) MLSetYieldFunction(link, stdyielder);
    if (stdhandler != nullptr) MLSetMessageHandler(link, stdhandler);
    if (MLInstall(link)) {
      while (MLAnswer(link) == RESUMEPKT && refuse_to_be_a_frontend(link)) {
      }
    }
    MLClose(link);
  }
  MLDeinitialize(stdenv);
  stdenv = nullptr;
  return MLDone ? 0 : 1;
}

}  // namespace

int MLMain(int argc, char** argv) { return MLMain_(argv, argv + argc, nullptr); }

int MLMainString(const char* command_line) { return MLMain_(nullptr, nullptr, command_line); }

int MLMainArgv(char** argv, char** argv_end) {
  // A longer range would not fit far_argv; refuse it rather than write past the array.
  if (argv_end - argv > far_argv_size || argv_end < argv) return 1;
  char** filled = far_argv;
  for (char** arg = argv; arg != argv_end; ++arg) *filled++ = *arg;
  return MLMain_(far_argv, filled, nullptr);
}

int MLAnswer(MLINK link) {
  int packet = ILLEGALPKT;
  while (!MLDone && MLError(link) == MLEOK && dravel::link::wait_for_input(link) == 1 &&
         (packet = MLNextPacket(link)) == CALLPKT) {
    MLAbort = 0;
    if (!MLDoCallPacket(link)) packet = ILLEGALPKT;
  }
  MLAbort = 0;
  return packet;
}

void MLDefaultHandler(MLINK, dravel::link::handler_message message,
                      dravel::link::handler_argument) {
  switch (message) {
    case MLTerminateMessage:
      MLDone = 1;
      // The terminate message also aborts whatever evaluation request is under way.
      [[fallthrough]];
    case MLInterruptMessage:
    case MLAbortMessage:
      MLAbort = 1;
      break;
    default:
      break;
  }
}

int MLEvaluate(MLINK link, const char* text) {
  if (MLAbort) return 0;
  return MLPutFunction(link, "EvaluatePacket", 1) && MLPutFunction(link, "ToExpression", 1) &&
         MLPutString(link, text) && MLEndPacket(link);
}

int MLEvaluateString(MLINK link, const char* text) {
  if (MLAbort) return 0;
  if (MLEvaluate(link, text)) {
    int packet;
    while ((packet = MLAnswer(link)) != ILLEGALPKT && packet != RETURNPKT) MLNewPacket(link);
    MLNewPacket(link);
  }
  return MLError(link) == MLEOK;
}
