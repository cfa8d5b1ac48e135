// The registrations of the stream, socket, file and bank modules, exactly and in
// order: compiled code is linked against them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/runtime/lang/language_fixture.h"

namespace {

using torva::test::CommandTable;
using List = std::vector<std::string>;

TEST(IoRegistrations, Streams) {
  // The table is filled by this module's link function alone, so a command that moved to another
  // module would be missed here.
  CommandTable streams(stream_link);
  // The lists are compared whole, so an added, dropped, renamed or reordered command fails the
  // test, and so does a changed default such as buffer_size=16384.
  EXPECT_EQ(streams.signatures(),
            (List{"%Eof%stream", "%ReadAvail%stream", "%ReadByte%stream", "%ReadShort%stream",
                  "%ReadInt%stream", "#ReadFloat%stream", "$ReadString%stream", "$ReadLine%stream",
                  "WriteByte%stream%byte", "WriteShort%stream%short", "WriteInt%stream%int",
                  "WriteFloat%stream#float", "WriteString%stream$string", "WriteLine%stream$string",
                  "CopyStream%src_stream%dest_stream%buffer_size=16384"}));
  // A float's 32 bits are written as they arrive, by the same handler.
  EXPECT_EQ(streams.address("WriteFloat%stream#float"), streams.address("WriteInt%stream%int"));
}

TEST(IoRegistrations, Sockets) {
  // Three ports default to 0: that of CreateUDPStream, the destination port of SendUDPMsg and the
  // local port of OpenTCPStream. CreateTCPServer has no default, so a program has to name the port
  // it serves.
  EXPECT_EQ(CommandTable(sockets_link).signatures(),
            (List{"$DottedIP%IP", "%CountHostIPs$host_name", "%HostIP%host_index",
                  "%CreateUDPStream%port=0", "CloseUDPStream%udp_stream",
                  "SendUDPMsg%udp_stream%dest_ip%dest_port=0", "%RecvUDPMsg%udp_stream",
                  "%UDPStreamIP%udp_stream", "%UDPStreamPort%udp_stream", "%UDPMsgIP%udp_stream",
                  "%UDPMsgPort%udp_stream", "UDPTimeouts%recv_timeout",
                  "%OpenTCPStream$server%server_port%local_port=0", "CloseTCPStream%tcp_stream",
                  "%CreateTCPServer%port", "CloseTCPServer%tcp_server", "%AcceptTCPStream%tcp_server",
                  "%TCPStreamIP%tcp_stream", "%TCPStreamPort%tcp_stream",
                  "TCPTimeouts%read_millis%accept_millis"}));
}

TEST(IoRegistrations, Files) {
  // The commands without a leading mark, such as ChangeDir, CopyFile and DeleteFile, return
  // nothing. A program learns of their failure by asking afterwards, for example with FileType.
  EXPECT_EQ(CommandTable(filesystem_link).signatures(),
            (List{"%OpenFile$filename", "%ReadFile$filename", "%WriteFile$filename",
                  "CloseFile%file_stream", "%FilePos%file_stream", "%SeekFile%file_stream%pos",
                  "%ReadDir$dirname", "CloseDir%dir", "$NextFile%dir", "$CurrentDir", "ChangeDir$dir",
                  "CreateDir$dir", "DeleteDir$dir", "%FileSize$file", "%FileType$file",
                  "CopyFile$file$to", "DeleteFile$file"}));
}

TEST(IoRegistrations, Banks) {
  // ReadBytes and WriteBytes both take the bank before the file. Both are plain int handles, so
  // swapping them would still fit the callable's type, and the names in the signature are what
  // records the order. PokeFloat is the one command here with a # parameter.
  EXPECT_EQ(CommandTable(bank_link).signatures(),
            (List{"%CreateBank%size=0", "FreeBank%bank", "%BankSize%bank", "ResizeBank%bank%size",
                  "CopyBank%src_bank%src_offset%dest_bank%dest_offset%count", "%PeekByte%bank%offset",
                  "%PeekShort%bank%offset", "%PeekInt%bank%offset", "#PeekFloat%bank%offset",
                  "PokeByte%bank%offset%value", "PokeShort%bank%offset%value",
                  "PokeInt%bank%offset%value", "PokeFloat%bank%offset#value",
                  "%ReadBytes%bank%file%offset%count", "%WriteBytes%bank%file%offset%count",
                  "%CallDLL$dll_name$func_name%in_bank=0%out_bank=0"}));
}

} // namespace
