"""Whether a client waited for the server's answer before its next command.

A command that reaches the server before any of the answer to the one
before it has gone out cannot depend on that answer: the client sent it
ahead.  Any other command may have come after the client waited for the
answer: one round trip.  The server asks, right before the first bytes of
an answer go out, whether bytes of the next command are already here, and
marks the next command's record in the statement log ("waited"), so that
a benchmark can count the round trips of a run.  A command sent ahead that
is still on its way at that moment counts as a wait: the count errs on the
high side.
"""
import select


def command_waiting(stream):
    """True when bytes of the next command are already here: decompressed
    bytes not yet taken, bytes the TLS layer holds, or bytes readable on
    the socket right now."""
    if stream.compress and stream._inbuf:
        return True
    sock = stream.sock
    if stream.tls and sock.pending():
        return True
    try:
        readable, _, _ = select.select([sock], [], [], 0)
    except (OSError, ValueError):
        return True  # a closed socket: the read that follows says so
    return bool(readable)
