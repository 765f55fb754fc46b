/*
  Protocol constants shared by the packet layer and the client protocol.

  The command numbers that open every client request, the sizes of the
  error fields carried by the NET record, and the server-side error numbers
  that the packet layer records by itself when the transport or a packet
  fails.  These numbers travel on the wire or are compared by callers, so
  they never change.
*/
#ifndef VEXDB_COM_INCLUDED
#define VEXDB_COM_INCLUDED

// The first byte of a command packet.
enum enum_server_command {
  COM_SLEEP = 0,
  COM_QUIT = 1,
  COM_INIT_DB = 2,
  COM_QUERY = 3,
  COM_FIELD_LIST = 4,
  COM_CREATE_DB = 5,
  COM_DROP_DB = 6,
  COM_REFRESH = 7,
  COM_SHUTDOWN = 8,
  COM_STATISTICS = 9,
  COM_PROCESS_INFO = 10,
  COM_CONNECT = 11,
  COM_PROCESS_KILL = 12,
  COM_DEBUG = 13,
  COM_PING = 14,
  COM_TIME = 15,
  COM_DELAYED_INSERT = 16,
  COM_CHANGE_USER = 17,
  COM_BINLOG_DUMP = 18,
  COM_TABLE_DUMP = 19,
  COM_CONNECT_OUT = 20,
  COM_REGISTER_SLAVE = 21,
  COM_STMT_PREPARE = 22,
  COM_STMT_EXECUTE = 23,
  COM_STMT_SEND_LONG_DATA = 24,
  COM_STMT_CLOSE = 25,
  COM_STMT_RESET = 26,
  COM_SET_OPTION = 27,
  COM_STMT_FETCH = 28,
  COM_DAEMON = 29,
  COM_BINLOG_DUMP_GTID = 30,
  COM_RESET_CONNECTION = 31,
  COM_END = 32
};

// Size of the NUL-terminated error message buffer of a NET.
constexpr unsigned VEXDB_ERRMSG_SIZE = 512;
// Characters of an SQLSTATE (the NET keeps one more for the NUL).
constexpr unsigned SQLSTATE_LENGTH = 5;

// Network error numbers recorded in NET::last_errno by the packet layer.
constexpr unsigned ER_OUT_OF_RESOURCES = 1041;      // no memory for a packet
constexpr unsigned ER_NET_PACKET_TOO_LARGE = 1153;  // above max_packet_size
constexpr unsigned ER_NET_UNCOMPRESS_ERROR = 1157;  // bad compressed payload
constexpr unsigned ER_NET_READ_ERROR = 1158;        // read failed or EOF
constexpr unsigned ER_NET_READ_INTERRUPTED = 1159;  // read time-out
constexpr unsigned ER_NET_ERROR_ON_WRITE = 1160;    // write failed
constexpr unsigned ER_NET_WRITE_INTERRUPTED = 1161; // write time-out

#endif  // VEXDB_COM_INCLUDED
