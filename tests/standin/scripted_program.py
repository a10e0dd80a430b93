"""A small installable program for the stand-in's own tests, written in Python.

It connects to the port given by -linkname, installs Test`Echo[x_Integer, l_List] (index 0),
Test`Sum[l_List] (index 1) and Test`Args[] (index 2), and serves: Echo answers Reply[x, l],
Sum the sum of l, Args the list of its command-line arguments before the link options (as
strings), a wrong call $Failed, and a resume packet EvaluatePacket[Resumed[expr]]. It exits 0
after the terminate message and 1 when the link ends without one; an EvaluatePacket ends
serving."""

import socket
import sys

import kernel_standin as ks


class Terminated(Exception):
    pass


def main(argv):
    port = int(argv[argv.index("-linkname") + 1])
    if argv[argv.index("-linkmode") + 1] == "listen":
        listener = socket.create_server(("127.0.0.1", port))
        listener.settimeout(10)
        sock, _ = listener.accept()
        listener.close()
    else:
        sock = socket.create_connection(("127.0.0.1", port), timeout=10)
    sock.settimeout(None)
    sock.sendall(ks.HANDSHAKE)
    if sock.recv(8, socket.MSG_WAITALL) != ks.HANDSHAKE:
        return 1
    done = []

    def on_message(code, arg):
        # Like the program it stands for, it takes no more input after the terminate message,
        # so that it also ends while it waits for a packet.
        if code == 1:
            done.append(True)
            raise Terminated()

    reader = ks.TokenReader(ks.SocketSource(sock), on_message)
    out = []
    for index, pattern in enumerate(["Test`Echo[ Test`x_Integer, Test`l_List]",
                                     "Test`Sum[ Test`l_List]", "Test`Args[]"]):
        out.append(ks.encode_expr(ks.Function("DefineExternal", (pattern, "{}", index))))
        out.append(ks.encode_string(""))
    out.append(ks.encode_symbol("End"))
    sock.sendall(b"".join(out))
    try:
        while not done:
            packet = reader.read_expression(None)
            reader.read_token(None)  # its end
            if packet.head == "CallPacket":
                index, args = packet.args
                if index == 0 and ks.is_integer(args.args[0]) and ks.is_integer_list(args.args[1]):
                    # A message in the middle of the answer, which the reader must skip.
                    answer = (ks.encode_function("Reply", 2) + ks.encode_message(2, 7)
                              + ks.encode_expr(args.args[0]) + ks.encode_expr(args.args[1]))
                elif index == 1 and ks.is_integer_list(args.args[0]):
                    answer = ks.encode_expr(sum(args.args[0].args))
                elif index == 2 and not args.args:
                    own = argv[1:min(argv.index("-linkmode"), argv.index("-linkname"))]
                    answer = ks.encode_expr(ks.List(*own))
                else:
                    answer = ks.encode_symbol("$Failed")
                sock.sendall(answer + ks.encode_end())
            elif packet.head == "ResumePacket":
                reply = ks.Function("EvaluatePacket", (ks.Function("Resumed", packet.args),))
                sock.sendall(ks.encode_expr(reply) + ks.encode_end())
            else:
                break
    except (ks.LinkError, Terminated):
        pass
    sock.close()
    return 0 if done else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
