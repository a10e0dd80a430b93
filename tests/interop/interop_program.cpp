// A small installable program on our link layer, for the interoperability test with the
// kernel stand-in. It offers two remote functions:
//
//   Interop`Scale[k_Integer, v_List]  answers Interop`Scaled[{k*v...}, k]
//   Interop`Messages[]                answers Messages[{codes of the messages received}]
//
// and otherwise behaves as the service does: `$Failed` for a call it cannot read, a resume
// packet answered with EvaluatePacket[Interop`Resumed[expr]], serving ended by the terminate
// message, a link error or any other packet, exit status 0 exactly when the terminate message
// arrived.

#include <mathlink.h>

#include <cstring>
#include <vector>

namespace {

int done = 0;
std::vector<int> received_messages;

void on_message(MLINK, int message, int) {
  received_messages.push_back(message);
  if (message == MLTerminateMessage) done = 1;
}

const char* const kScalePattern = "Interop`Scale[ Interop`k_Integer, Interop`v_List]";
const char* const kScaleArgs = "{Interop`k, Interop`v}";
const char* const kMessagesPattern = "Interop`Messages[]";
const char* const kMessagesArgs = "{}";

// The string after each DefineExternal goes in pieces, so that the stand-in has to join
// MLPut8BitCharacters pieces into one string.
int put_in_pieces(MLINK link, const char* first, const char* second) {
  long first_len = static_cast<long>(std::strlen(first));
  long second_len = static_cast<long>(std::strlen(second));
  MLPutNext(link, MLTKSTR);
  MLPut8BitCharacters(link, second_len, reinterpret_cast<const unsigned char*>(first), first_len);
  // A piece that announces nothing more to come ends the string.
  if (second_len > 0) {
    MLPut8BitCharacters(link, 0, reinterpret_cast<const unsigned char*>(second), second_len);
  }
  return MLError(link) == MLEOK;
}

int install(MLINK link) {
  if (!MLConnect(link)) return 0;
  MLPutFunction(link, "DefineExternal", 3);
  MLPutString(link, kScalePattern);
  MLPutString(link, kScaleArgs);
  MLPutInteger(link, 0);
  if (!put_in_pieces(link, "", "")) return 0;
  MLPutFunction(link, "DefineExternal", 3);
  MLPutString(link, kMessagesPattern);
  MLPutString(link, kMessagesArgs);
  MLPutInteger(link, 1);
  if (!put_in_pieces(link, "first piece, ", "second piece")) return 0;
  return MLPutSymbol(link, "End") && MLFlush(link);
}

int answer_scale(MLINK link) {
  int k = 0;
  int* v = nullptr;
  long v_len = 0;
  if (!MLGetInteger(link, &k)) return 0;
  if (!MLGetIntegerList(link, &v, &v_len)) return 0;
  std::vector<int> scaled(v, v + v_len);
  MLReleaseInteger32List(link, v, static_cast<int>(v_len));
  if (!MLNewPacket(link)) return 0;
  for (int& entry : scaled) entry *= k;
  MLPutFunction(link, "Interop`Scaled", 2);
  MLPutIntegerList(link, scaled.data(), static_cast<long>(scaled.size()));
  MLPutInteger(link, k);
  return 1;
}

int answer_messages(MLINK link) {
  if (!MLNewPacket(link)) return 0;
  MLPutFunction(link, "Messages", 1);
  MLPutIntegerList(link, received_messages.data(), static_cast<long>(received_messages.size()));
  return 1;
}

// One call packet, as the service's dispatch does it: index, argument list, reader, and
// `$Failed` when any of them cannot be read.
int do_call(MLINK link) {
  static const int kArgCounts[] = {2, 0};
  int index = -1;
  int count = -1;
  int outcome = 0;
  if (MLGetInteger(link, &index) && index >= 0 && index < 2 && MLTestHead(link, "List", &count) &&
      count == kArgCounts[index]) {
    outcome = index == 0 ? answer_scale(link) : answer_messages(link);
  }
  if (!outcome) {
    outcome = MLClearError(link) && MLPutSymbol(link, "$Failed");
  }
  return outcome && MLEndPacket(link) && MLNewPacket(link);
}

// Like the service, answer a resume with one evaluation packet around the expression that came
// with it, then drop everything up to and including the suspend packet.
int answer_resume(MLINK link) {
  MLPutFunction(link, "EvaluatePacket", 1);
  MLPutFunction(link, "Interop`Resumed", 1);
  MLTransferExpression(link, link);
  MLEndPacket(link);
  int packet;
  while ((packet = MLNextPacket(link)) != 0 && packet != SUSPENDPKT) MLNewPacket(link);
  MLNewPacket(link);
  return MLError(link) == MLEOK;
}

void serve(MLINK link) {
  for (;;) {
    if (done || MLError(link) != MLEOK || MLWaitForLinkActivity(link) != 1) return;
    int packet = MLNextPacket(link);
    if (packet == CALLPKT) {
      do_call(link);
    } else if (packet == RESUMEPKT) {
      if (!answer_resume(link)) return;
    } else {
      return;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  MLENV env = MLInitialize(nullptr);
  if (env == nullptr) return 1;
  int error = MLEOK;
  MLINK link = MLOpenArgcArgv(env, argc, argv, &error);
  if (link == nullptr) {
    MLAlert(env, MLErrorString(env, error));
  } else {
    MLSetMessageHandler(link, on_message);
    if (install(link)) serve(link);
    MLClose(link);
  }
  MLDeinitialize(env);
  return done ? 0 : 1;
}
