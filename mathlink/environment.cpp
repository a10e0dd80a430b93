// Environments, error texts and alerts: the part of the layer that needs no link.
#include <cstdio>
#include <new>

#include "mathlink.h"

// Offers what works without a link: making and freeing an environment, turning an error code into
// text, and writing an alert to standard error. The environment carries no state, so the lookup
// and the alert ignore the one passed in and accept null. The texts sit in one constant table,
// which link.cpp also uses when a link has no text of its own.
struct MLEnvironmentRecord {
  int unused = 0;
};

namespace {

struct ErrorText {
  int code;
  const char *text;
};

constexpr ErrorText kErrorTexts[] = {
    {MLEOK, "everything ok"},
    {MLEDEAD, "the link died: reading or writing its socket failed"},
    {MLECLOSED, "the other side closed the link"},
    {MLEPROTOCOL, "the link received malformed data"},
    {MLEHANDSHAKE, "the peer did not answer with the link handshake"},
    {MLEACCEPT, "failure to accept the peer's connection"},
    {MLEGSEQ, "a read found another kind of data than it asked for"},
    {MLEPSEQ, "a put out of sequence"},
    {MLEPBIG, "a put exceeds the link's size limits"},
    {MLEMEM, "out of memory"},
    {MLEABANDONED, "the read was abandoned by the yield function"},
    {MLEBADARG, "an invalid argument was passed to a link operation"},
    {MLEINIT, "the link environment was not initialized"},
    {MLENONAME, "no link name was given (use -linkname PORT or PORT@HOST)"},
    {MLEBADNAME, "the link name is not PORT or PORT@HOST with a port from 1 to 65535"},
    {MLEBADMODE, "unknown link mode (use -linkmode connect or -linkmode listen)"},
    {MLEBADPROTOCOL, "unknown link protocol (only TCPIP is available)"},
    {MLENOVALUE, "a link option was given without its value"},
    {MLEBADHOST, "the link host could not be resolved"},
    {MLESOCKET, "no socket could be created for the link"},
    {MLECONNECT, "could not connect to the link name (is the peer listening?)"},
    {MLEBIND, "could not listen on the link name (port in use or not permitted)"},
};

}  // namespace

extern "C" {

// A failed allocation gives null here, not an exception thrown through the C interface.
MLENV MLInitialize(MLEnvironmentParameter) { return new (std::nothrow) MLEnvironmentRecord; }

void MLDeinitialize(MLENV env) { delete env; }

const char *MLErrorString(MLENV, int code) {
  // The codes jump from 11 to 20, so the table is searched rather than indexed; code 15 matches no
  // entry and gets the general text.
  for (const ErrorText &entry : kErrorTexts) {
    if (entry.code == code) return entry.text;
  }
  return "unknown link error";
}

int MLAlert(MLENV, const char *message) {
  std::fprintf(stderr, "%s\n", message ? message : "");
  std::fflush(stderr);
  return 1;
}

}  // extern "C"
