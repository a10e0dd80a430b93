/* The link layer: the C interface through which the service talks to the kernel.
 *
 * One link is one full-duplex TCP byte stream carrying the token format of the
 * project's link wire-format page (link-protocol.md). Names, argument orders and types follow the
 * interface the service is written against, so the service builds unchanged on
 * either generation of it. Nonzero results mean success unless said otherwise.
 *
 * List lengths are machine words (`long`: 64 bits on x86-64, 32 on i386); single
 * integers are 32-bit `int`. Nothing here assumes a 64-bit `long`.
 */
#ifndef MATHLINK_H
#define MATHLINK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- types ------------------------------------------------------------- */

typedef struct MLEnvironmentRecord *MLENV;
typedef MLENV MLEnvironment;
typedef void *MLEnvironmentParameter; /* MLInitialize takes a null one */

typedef struct MLinkRecord *MLINK;

typedef int64_t mlint64;

/* Current interface: the handler gets the link, the message code and its argument. */
typedef void (*MLMessageHandlerObject)(MLINK link, int message, int argument);

/* Older interface: a handler procedure taking the message as an unsigned machine
 * word, turned into a handler object by MLCreateMessageHandler. */
typedef void (*MLHandlerProcPtr)(MLINK link, unsigned long message, long argument);

/* Called while a read waits for input; a nonzero return abandons that read
 * (a clearable error, MLEABANDONED). */
typedef struct MLYieldParametersRecord *MLYieldParameters;
typedef int (*MLYieldFunctionObject)(MLINK link, MLYieldParameters parameters);

/* ---- packet codes (MLNextPacket) ---------------------------------------- */

#define ILLEGALPKT 0
#define INPUTPKT 1
#define TEXTPKT 2
#define RETURNPKT 3
#define RETURNTEXTPKT 4
#define MESSAGEPKT 5
#define MENUPKT 6
#define CALLPKT 7
#define INPUTNAMEPKT 8
#define OUTPUTNAMEPKT 9
#define SYNTAXPKT 10
#define DISPLAYPKT 11
#define DISPLAYENDPKT 12
#define EVALUATEPKT 13
#define ENTERTEXTPKT 14
#define ENTEREXPRPKT 15
#define RETURNEXPRPKT 16
#define SUSPENDPKT 17
#define RESUMEPKT 18
#define BEGINDLGPKT 19
#define ENDDLGPKT 20
#define INPUTSTRPKT 21

/* ---- message codes (handler argument `message`, MLPutMessage) ----------- */

#define MLTerminateMessage 1
#define MLInterruptMessage 2
#define MLAbortMessage 3

/* ---- token types (MLPutNext, MLGetType) --------------------------------- */

#define MLTKERROR 0
#define MLTKSTR 34  /* string */
#define MLTKSYM 35  /* symbol */
#define MLTKREAL 42 /* binary64 real */
#define MLTKINT 43  /* integer */
#define MLTKFUNC 70 /* function head, also an integer list read as List[...] */
#define MLTKEND 69  /* end of packet */

/* ---- error codes (MLError, open error out, MLErrorString) --------------- */

#define MLEOK 0
/* link errors */
#define MLEDEAD 1       /* reading or writing the socket failed, or a cut-off expression went out */
#define MLECLOSED 2     /* the peer closed the link (or sent the terminate message) */
#define MLEPROTOCOL 3   /* malformed input: unknown tag, over a limit, truncated token */
#define MLEHANDSHAKE 4  /* the peer did not answer with this protocol's handshake */
#define MLEACCEPT 5     /* accepting the listening link's peer failed */
#define MLEGSEQ 6       /* a read met another kind of token than it asked for (clearable) */
#define MLEPSEQ 7       /* a put out of sequence, e.g. inside a string in pieces (clearable) */
#define MLEPBIG 8       /* a put over the protocol's limits (clearable) */
#define MLEMEM 9        /* out of memory */
#define MLEABANDONED 10 /* the yield function abandoned a read (clearable) */
#define MLEBADARG 11    /* a null or negative argument (clearable) */
/* open errors */
#define MLEINIT 20        /* no environment */
#define MLENONAME 21      /* no -linkname */
#define MLEBADNAME 22     /* the name is not PORT or PORT@HOST with a port in 1..65535 */
#define MLEBADMODE 23     /* -linkmode other than connect or listen */
#define MLEBADPROTOCOL 24 /* -linkprotocol other than TCPIP */
#define MLENOVALUE 25     /* a link option is the last word, without its value */
#define MLEBADHOST 26     /* the host cannot be resolved */
#define MLESOCKET 27      /* no socket could be created */
#define MLECONNECT 28     /* the connection was refused or failed */
#define MLEBIND 29        /* binding or listening on the port failed */

/* ---- environment ------------------------------------------------------- */

MLENV MLInitialize(MLEnvironmentParameter parameters);
void MLDeinitialize(MLENV env);

/* Text for an error code; never null, also for unknown codes and a null env. */
const char *MLErrorString(MLENV env, int code);
/* Writes the text and a newline on standard error. */
int MLAlert(MLENV env, const char *message);

/* ---- opening and closing ----------------------------------------------- */

/* Link options: -linkmode connect|listen, -linkname PORT[@HOST], -linkprotocol TCPIP,
 * -linkhost HOST; case-insensitive, other words ignored. On failure: null, and the
 * error code in *error (when error is not null). */
MLINK MLOpenArgcArgv(MLENV env, int argc, char **argv, int *error);
MLINK MLOpenArgv(MLENV env, char **argv, char **argv_end, int *error);
MLINK MLOpenString(MLENV env, const char *command_line, int *error);

/* Accepts the peer (listen mode) and exchanges the handshake; other operations do
 * this first when it has not happened. Nonzero once connected. */
int MLConnect(MLINK link);
/* Sends what is buffered, then closes and frees the link (null: nothing). An expression
 * still owing parts is not sent: its rest would never come. */
void MLClose(MLINK link);

/* ---- handlers ---------------------------------------------------------- */

int MLSetMessageHandler(MLINK link, MLMessageHandlerObject handler);
MLMessageHandlerObject MLGetMessageHandler(MLINK link);
/* A handler object calling `proc`; null when no more can be made (a few dozen). */
MLMessageHandlerObject MLCreateMessageHandler(MLENV env, MLHandlerProcPtr proc, void *data);
void MLDestroyMessageHandler(MLMessageHandlerObject handler);

int MLSetYieldFunction(MLINK link, MLYieldFunctionObject yielder);
MLYieldFunctionObject MLGetYieldFunction(MLINK link);

/* ---- errors ------------------------------------------------------------ */

/* 0 while the link is sound, else the error code. */
int MLError(MLINK link);
/* Text of the link's current error; owned by the link, valid until the next error. */
const char *MLErrorMessage(MLINK link);
void MLReleaseErrorMessage(MLINK link, const char *message);
/* Nonzero when the link is usable again (also when there was no error); 0 on a dead link.
 * An unfinished expression in the output that lost a part through a failed put is dropped
 * when nothing of it was sent yet; when part of it was, the link dies instead (MLEDEAD). */
int MLClearError(MLINK link);

/* ---- writing ----------------------------------------------------------- */

int MLPutFunction(MLINK link, const char *head, int argument_count);
int MLPutInteger(MLINK link, int value);
int MLPutInteger32(MLINK link, int value);
int MLPutInteger64(MLINK link, mlint64 value);
int MLPutReal64(MLINK link, double value);
int MLPutString(MLINK link, const char *text);
int MLPutSymbol(MLINK link, const char *name);
/* One List of count integers. */
int MLPutIntegerList(MLINK link, const int *data, long count);
/* MLPutNext(MLTKSTR) (or MLTKSYM), then pieces: each MLPut8BitCharacters passes the
 * number of bytes still to come after this piece; the pieces form one string. */
int MLPutNext(MLINK link, int token_type);
int MLPut8BitCharacters(MLINK link, long bytes_to_come, const unsigned char *bytes, long length);
/* Ends the packet and sends what is buffered; refused (MLEPSEQ) inside an unfinished
 * expression. */
int MLEndPacket(MLINK link);
int MLFlush(MLINK link);
/* Sends a message (one of the message codes) at once. */
int MLPutMessage(MLINK link, int message);
int MLPutMessageWithArgument(MLINK link, int message, int argument);

/* ---- reading ----------------------------------------------------------- */

/* Delivers the messages at the head of the input; 1 once a token can be read,
 * 0 when the link fails or the peer closes. */
int MLWaitForLinkActivity(MLINK link);
/* Drops the rest of the current packet, enters the next one and gives its code;
 * 0 (clearable error, counted as inside a packet) when the next expression is not
 * a packet, 0 on a dead link. */
int MLNextPacket(MLINK link);
/* Drops the rest of the current packet up to and including its end; between packets
 * it does nothing. Clears a clearable error. */
int MLNewPacket(MLINK link);
/* Type of the next token without reading it (MLTKERROR on failure). */
int MLGetType(MLINK link);

int MLGetInteger(MLINK link, int *value);
int MLGetInteger32(MLINK link, int *value);
int MLGetInteger64(MLINK link, mlint64 *value);
int MLGetReal64(MLINK link, double *value);
/* Strings and names are handed out zero-terminated, owned by the link until released. */
int MLGetString(MLINK link, const char **text);
void MLReleaseString(MLINK link, const char *text);
int MLGetSymbol(MLINK link, const char **name);
void MLReleaseSymbol(MLINK link, const char *name);
/* A function head and its argument count; an integer list reads as "List" with its
 * entries following as integers. */
int MLGetFunction(MLINK link, const char **head, int *argument_count);
/* An integer list, or a List of 32-bit integers. The array is the link's until
 * MLReleaseInteger32List or MLDisownIntegerList gives it back. */
int MLGetIntegerList(MLINK link, int **data, long *count);
void MLReleaseInteger32List(MLINK link, int *data, int count);
/* Nonzero when the next expression has this head (an integer list counts as List). */
int MLTestHead(MLINK link, const char *head, int *argument_count);
/* Reads one expression from source and writes the same tokens to destination
 * (null destination: the expression is dropped). Messages are not copied. */
int MLTransferExpression(MLINK destination, MLINK source);

/* ---- older interface --------------------------------------------------- */

void MLDisownIntegerList(MLINK link, int *data, long count);
int MLCheckFunction(MLINK link, const char *head, long *argument_count);

#ifdef __cplusplus
}
#endif

#endif /* MATHLINK_H */
