#include "lumora/protocol/records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace lumora::protocol {
namespace {

Bytes FromString(std::string_view s) {
  Bytes out(s.size());
  std::memcpy(out.data(), s.data(), s.size());
  return out;
}

std::string FieldBytes(const Bytes& b, std::size_t offset, std::size_t size) {
  return {reinterpret_cast<const char*>(b.data()) + offset, size};
}

TEST(CommandDatagram, IsTwentyOneBytesNulPadded) {
  const Bytes d = EncodeCommandDatagram("Query");
  ASSERT_EQ(d.size(), kCommandDatagramSize);
  EXPECT_EQ(FieldBytes(d, 0, 6), std::string("Query\0", 6));
  EXPECT_TRUE(std::all_of(d.begin() + 5, d.end(), [](std::byte b) { return b == std::byte{0}; }));
  EXPECT_EQ(DecodeCommandText(d), "Query");
  EXPECT_EQ(UploadCommandText(10, 5), "Upload?10;5");
  EXPECT_EQ(DecodeCommandText(EncodeCommandDatagram(UploadCommandText(10, 5))), "Upload?10;5");
  // 20 characters plus NUL fit; 21 do not.
  EXPECT_NO_THROW(EncodeCommandDatagram(std::string(20, 'x')));
  EXPECT_THROW(EncodeCommandDatagram(std::string(21, 'x')), RecordError);
}

TEST(CommandDatagram, DecodeStopsAtNulOrLimit) {
  EXPECT_EQ(DecodeCommandText(FromString(std::string("SendNext\0junk", 13))), "SendNext");
  EXPECT_EQ(DecodeCommandText(FromString(std::string(30, 'a'))), std::string(21, 'a'));
  EXPECT_EQ(DecodeCommandText(FromString(std::string(50, 'a')), kAckTextMaxSize),
            std::string(41, 'a'));
  EXPECT_EQ(DecodeCommandText({}), "");
}

TEST(ClientCommands, ClassifiedInOrderByContainment) {
  struct Row {
    std::string_view text;
    ClientCommand expected;
  } rows[] = {
      {"Query", ClientCommand::kQuery},   {"xxQueryExit*", ClientCommand::kQuery},
      {"Exit*", ClientCommand::kExitAll}, {"Exit?1.23", ClientCommand::kExitAddress},
      {"Shut*", ClientCommand::kShut},    {"Upload?10;5", ClientCommand::kUpload},
      {"query", ClientCommand::kNone},    {"SendNext", ClientCommand::kNone},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(ClassifyClientCommand(row.text), row.expected);
  }
  EXPECT_EQ(ExitAddressOf("Exit?1.23"), "1.23");
  const auto spread = ParseUploadCommand("Upload?10;5");
  ASSERT_TRUE(spread);
  EXPECT_EQ(spread->mode, 10);
  EXPECT_EQ(spread->interval, 5);
  EXPECT_FALSE(ParseUploadCommand("Upload?10"));
  EXPECT_FALSE(ParseUploadCommand("Upload?a;5"));
  EXPECT_FALSE(ParseUploadCommand("Upload?10;"));
}

TEST(StatusRecord, LayoutAndRoundTrip) {
  const StatusRecord record{"0101", "10.0.0.1", "4", "第3题", "正常", "备注"};
  const Bytes b = EncodeStatusRecord(record);
  ASSERT_EQ(b.size(), kStatusRecordSize);
  struct Row {
    const char* label;
    std::size_t offset;
    std::string expected;
  } rows[] = {
      {"exam number", 0, std::string("0101\0", 5)},
      {"server address", 21, std::string("10.0.0.1\0", 9)},
      {"state", 42, std::string("4\0", 2)},
      // GBK bytes of the progress text.
      {"progress", 63,
       std::string("\xB5\xDA"
                   "3"
                   "\xCC\xE2\0",
                   6)},
      {"behaviour", 114, std::string("\xD5\xFD\xB3\xA3\0", 5)},
      {"remark", 135, std::string("\xB1\xB8\xD7\xA2\0", 5)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(FieldBytes(b, row.offset, row.expected.size()), row.expected);
  }
  EXPECT_EQ(DecodeStatusRecord(b), record);
}

TEST(StatusRecord, ShortAndOversizedDatagrams) {
  Bytes b = EncodeStatusRecord({"0101", "s", "3", "progress", "b", "r"});
  // 45 bytes: exam number, server address and two bytes of the state field.
  Bytes short_one(b.begin(), b.begin() + 45);
  const auto decoded = DecodeStatusRecord(short_one);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->exam_number, "0101");
  EXPECT_EQ(decoded->state, "3");
  EXPECT_EQ(decoded->progress, "");
  // A field without a NUL ends at the field's end, not in the next field.
  Bytes full(kStatusRecordSize, std::byte{'7'});
  const auto unterminated = DecodeStatusRecord(full);
  ASSERT_TRUE(unterminated);
  EXPECT_EQ(unterminated->exam_number, std::string(21, '7'));
  EXPECT_EQ(unterminated->progress, std::string(51, '7'));
  // Longer datagrams: the extra bytes are ignored.
  b.resize(300, std::byte{'x'});
  EXPECT_EQ(DecodeStatusRecord(b)->remark, "r");
  // Not GBK: dropped.
  Bytes bad = EncodeStatusRecord({"0101", "", "1", "", "", ""});
  bad[63] = std::byte{0x81};
  bad[64] = std::byte{0x00};
  EXPECT_FALSE(DecodeStatusRecord(bad));
  EXPECT_THROW(EncodeStatusRecord({std::string(21, '1'), "", "", "", "", ""}), RecordError);
}

TEST(ChunkRecord, CountsAndLayout) {
  struct Row {
    std::int64_t size;
    std::int32_t chunks;
  } rows[] = {{0, 0}, {1, 1}, {30001, 1}, {30002, 2}, {60002, 2}, {60003, 3}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.size);
    EXPECT_EQ(ChunkCountFor(row.size), row.chunks);
  }
  ChunkRecord record{"test1.zip", 30002, 2, 2, Bytes{std::byte{0xAB}}};
  const Bytes b = EncodeChunkRecord(record);
  ASSERT_EQ(b.size(), kChunkRecordSize);
  EXPECT_EQ(FieldBytes(b, 0, 10), std::string("test1.zip\0", 10));
  EXPECT_EQ(FieldBytes(b, 128, 12), std::string("\x32\x75\0\0\2\0\0\0\2\0\0\0", 12));
  EXPECT_EQ(b[140], std::byte{0xAB});
  const auto decoded = DecodeChunkRecord(b);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->file_name, "test1.zip");
  EXPECT_EQ(decoded->total_size, 30002);
  EXPECT_EQ(decoded->chunk_number, 2);
  EXPECT_EQ(decoded->chunk_count, 2);
  EXPECT_EQ(decoded->data.size(), kChunkDataFieldSize);
  EXPECT_EQ(decoded->data[0], std::byte{0xAB});
  // A datagram cut inside the header is not a chunk; one cut in the data keeps what came.
  EXPECT_FALSE(DecodeChunkRecord(Bytes(b.begin(), b.begin() + 139)));
  EXPECT_EQ(DecodeChunkRecord(Bytes(b.begin(), b.begin() + 150))->data.size(), 10U);
  record.data.resize(kChunkDataFieldSize + 1);
  EXPECT_THROW(EncodeChunkRecord(record), RecordError);
}

TEST(ControlRecord, LayoutAndRoundTrip) {
  const ControlRecord record{static_cast<std::int32_t>(ControlCode::kReset), "0101"};
  const Bytes b = EncodeControlRecord(record);
  ASSERT_EQ(b.size(), kControlRecordSize);
  EXPECT_EQ(FieldBytes(b, 0, 9), std::string("\x00\x01\0\0"
                                             "0101\0",
                                             9));
  EXPECT_EQ(DecodeControlRecord(b), record);
  const ControlRecord negative{-2, "c:\\ZUKSave\\0101.zip"};
  EXPECT_EQ(DecodeControlRecord(EncodeControlRecord(negative)), negative);
  EXPECT_FALSE(DecodeControlRecord(Bytes(3)));
  EXPECT_NO_THROW(EncodeControlRecord({257, std::string(31, 'a')}));
  EXPECT_THROW(EncodeControlRecord({257, std::string(32, 'a')}), RecordError);
  EXPECT_THROW(EncodeControlRecord({257, "\xF0\x9F\x98\x80"}), RecordError);  // not in GBK
}

TEST(RecordError, TheEdgeKeepsCodeAndCause) {
  const auto encoded = CatchRecordError([] {
    return EncodeControlRecord({257, std::string(40, 'a')});
  });
  ASSERT_FALSE(encoded.ok());
  EXPECT_EQ(encoded.code(), ProtocolErrc::kTooLong);
  EXPECT_EQ(encoded.cause(), "control argument is 40 bytes; the field holds at most 31");
  const auto fits = CatchRecordError([] { return EncodeControlRecord({257, "c:\\"}); });
  ASSERT_TRUE(fits.ok());
  EXPECT_EQ(fits->size(), kControlRecordSize);
}

TEST(RecordError, TellsATooLongTextFromOneGbkCannotHold) {
  const struct {
    const char* label;
    std::string text;
    ProtocolErrc code;
  } rows[] = {
      {"32 bytes in a 32-byte field", std::string(32, 'a'), ProtocolErrc::kTooLong},
      {"emoji", "\xF0\x9F\x98\x80", ProtocolErrc::kUnencodable},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    try {
      EncodeControlRecord({257, row.text});
      ADD_FAILURE() << "no error raised";
    } catch (const RecordError& e) {
      EXPECT_EQ(e.code(), row.code) << e.what();
    }
  }
}

}  // namespace
}  // namespace lumora::protocol
