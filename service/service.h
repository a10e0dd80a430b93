// The service's global symbols: the link state, the entry points, installation and dispatch,
// and the result writers. They have C linkage so that an embedding program (or a build that
// exports them) finds them under their plain names.
#pragma once

#include "link_compat.h"
#include "mathlink.h"

// How many template rows this build offers (3, 4 or 7).
#ifndef DRAVEL_ROW_COUNT
#define DRAVEL_ROW_COUNT 3
#endif
static_assert(DRAVEL_ROW_COUNT == 3 || DRAVEL_ROW_COUNT == 4 || DRAVEL_ROW_COUNT == 7,
              "a build offers the first 3, 4 or 7 template rows");

extern "C" {

// ---- globals: all zero at start ----------------------------------------------------------

extern MLINK stdlink;                      // the link of the call being served
extern MLENV stdenv;                       // made by MLMain_ when null, released when it ends
extern MLMessageHandlerObject stdhandler;  // MLDefaultHandler unless an embedder set one
extern MLYieldFunctionObject stdyielder;   // attached to the link only when set
extern int MLDone;                         // the terminate message arrived; never cleared
extern int MLAbort;                        // a terminate, interrupt or abort message arrived

// ---- entry and packet loop ---------------------------------------------------------------

// Each runs the whole service (open, install, serve, close) and returns the exit status:
// 0 when the kernel's terminate message arrived, else 1.
int MLMain(int argc, char** argv);
int MLMainString(const char* command_line);
// At most 128 arguments; a longer range returns 1 at once, without opening a link.
int MLMainArgv(char** argv, char** argv_end);

// Serves call packets until a packet of another kind arrives (its code is returned), the
// terminate message is noticed, or the link fails (then 7 after a served call, else 0).
int MLAnswer(MLINK link);
void MLDefaultHandler(MLINK link, dravel::link::handler_message message,
                      dravel::link::handler_argument argument);
// Ask the kernel to evaluate `text`; MLEvaluateString also waits for its return packet.
int MLEvaluate(MLINK link, const char* text);
int MLEvaluateString(MLINK link, const char* text);

// ---- installation and dispatch -----------------------------------------------------------

// One row of the dispatch table.
struct dispatch_entry {
  int argument_count;    // arguments the call's List must have; negative: not tested
  int count_is_minimum;  // nonzero: at least argument_count arguments
  int (*reader)(MLINK);  // reads the arguments and runs the result writer; 1 when it ran
  const char* function_name;
};

int MLInstall(MLINK link);
int MLDoCallPacket(MLINK link);
int MLDoCallPacket_(MLINK link, struct dispatch_entry* table, int table_size);

// ---- result writers: each puts exactly one expression on stdlink -------------------------

void ML_schreier_sims(int* base, long bl, int* GS, long GSlen, int n);
void ML_orbit(int point, int* GS, long GSlen, int n);
void ML_canonical_perm(int* perm, long permlen, int deg, int SGSQ, int* base, long bl, int* GS,
                       long GSlen, int* freeps, long fl, int* vds, long vdsl, int* dummies, long dl,
                       int* mQ, long mQlen, int* vrs, long vrsl, int* repes, long rl);

// Rows 3 to 6, compiled only into the builds that offer them.
void ML_set_stabilizer(int* list, long listlen, int deg, int* base, long bl, int* GS, long GSlen);
void ML_basechangestabchain(int deg, int* base, long bl, int* GS, long GSlen, int* newbase,
                            long nbl);
void ML_basechange(int deg, int* base, long bl, int* GS, long GSlen, int* newbase, long nbl);
void ML_stabsgs(int deg, int* base, long bl, int* GS, long GSlen, int* pts, long ptslen);

}  // extern "C"
