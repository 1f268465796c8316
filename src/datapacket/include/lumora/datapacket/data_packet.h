#pragma once
// DataPacket: the XML table form every table file of the system uses (rosters, the export
// table, record-fail logs, the answer list ksda.xml, item tables). A table is a list of typed
// columns, a few table parameters and rows of texts. Values live in memory as UTF-8; a field
// that is empty is also "null" (the file form leaves it out), so the two are one state here.
//
// Reading accepts both file forms: UTF-8 (the declaration says encoding "UTF-8") and the local
// form (no encoding: GBK). Files that still carry a change log (RowState attributes, earlier
// versions of edited rows, CHANGE_LOG in PARAMS) are merged on reading: only the newest version
// of every row is kept and deleted rows are dropped. Writers always write merged tables.
//
// Field names compare without regard to ASCII letter case everywhere ("ks_h" finds "Ks_h").
// Errors are thrown as DataPacketError (FilterError for a bad filter) with a clear message;
// a failed operation leaves the table as it was.
//
// A table has no lock of its own: const calls may run on several threads at once, while
// any change needs the owner's lock (or a single owning thread).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lumora/common/result.h"

namespace lumora {

enum class DataPacketErrc {
  kBadField,      // a field declaration without a name or type, or one the form cannot carry
  kOpenFailed,    // the table file cannot be opened
  kReadFailed,    // the table file cannot be read
  kWriteFailed,   // the table file cannot be written
  kNotATable,     // not XML, or XML that is not a data packet
  kBadChangeLog,  // a change log that does not describe a history of the rows
  kUnsupported,   // an encoding or a nested table this layer does not read
  kBadText,       // text that is not valid in its encoding (UTF-8 or GBK)
  kUnencodable,   // text that the local code page cannot hold
  kNoSuchField,   // no field of that name
  kOutOfRange,    // a row or field index past the end
  kBadValue,      // a value its field cannot hold (not a whole number in range, a control char)
  kBadFilter,     // a filter expression that does not compile against the table
};

// Short English text for a code, e.g. "no such field".
std::string_view DataPacketErrcText(DataPacketErrc code);
inline std::string_view ErrcText(DataPacketErrc code) { return DataPacketErrcText(code); }

// The message is the cause: the file, field, row or expression and what is wrong with it.
class DataPacketError : public std::runtime_error {
 public:
  DataPacketError(DataPacketErrc code, const std::string& message)
      : std::runtime_error(message), code_(code) {}
  DataPacketErrc code() const { return code_; }

 private:
  DataPacketErrc code_;
};

// The edge between the table layer, which throws, and a caller that handles failures as
// values: what `body` returns, or the DataPacketError it threw (a FilterError included) as a
// Failure with the same code and the error's own words as the cause.
template <typename Body>
auto CatchDataPacketError(Body&& body) {
  return CatchAsFailure<DataPacketError>(std::forward<Body>(body));
}

class Filter;

// One column. `type` is the fieldtype text of the file: "string", "i4", "i2", "i8", "r8",
// "boolean", "date", "dateTime", ... Integer types ("i1" to "i8", "ui1" to "ui8") hold decimal
// texts and are compared as numbers by filters; every other type is kept and compared as text.
struct FieldDef {
  std::string name;
  std::string type = "string";
  int width = 0;  // WIDTH attribute (characters, for strings); 0 when the field has none
  // Further FIELD attributes (SUBTYPE, required, ...) in file order, written back unchanged.
  std::vector<std::pair<std::string, std::string>> attributes;

  bool IsInteger() const;
  bool operator==(const FieldDef&) const = default;
};

// Shorthands for declaring tables in code.
FieldDef StringField(std::string name, int width);
FieldDef IntegerField(std::string name);  // "i4"

// A PARAMS attribute (DEFAULT_ORDER, PRIMARY_KEY, LCID, ...), kept in file order.
struct TableParam {
  std::string name;
  std::string value;
  bool operator==(const TableParam&) const = default;
};

enum class PacketEncoding {
  kUtf8,   // declaration with encoding "UTF-8"
  kLocal,  // declaration without encoding; the text is GBK
};

class DataPacket {
 public:
  DataPacket();
  DataPacket(std::vector<FieldDef> fields, std::vector<TableParam> params);
  ~DataPacket();
  DataPacket(const DataPacket&);
  DataPacket& operator=(const DataPacket&);
  DataPacket(DataPacket&&) noexcept;
  DataPacket& operator=(DataPacket&&) noexcept;

  // ---- Reading and writing -------------------------------------------------------------
  // Parses a whole file image. Throws DataPacketError for anything that is not a readable
  // data packet (truncated or garbage XML, no FIELDS, a field without a name, a duplicate
  // field, a non-number in an integer field, text that is not valid in its encoding).
  static DataPacket Parse(std::string_view bytes);
  static DataPacket LoadFromFile(const std::filesystem::path& file);

  // The form the table was read in (kUtf8 for tables built in code).
  PacketEncoding SourceEncoding() const { return source_encoding_; }

  // The file image in the given form; all rows, whatever the filter. Throws DataPacketError
  // when a value cannot be written in the local form (a character GBK cannot hold).
  std::string Serialize(PacketEncoding encoding) const;
  // Writes the image beside the file and renames it over, so a failed save leaves the old file.
  void SaveToFile(const std::filesystem::path& file, PacketEncoding encoding) const;

  // ---- Structure ------------------------------------------------------------------------
  const std::vector<FieldDef>& Fields() const { return fields_; }
  const std::vector<TableParam>& Params() const { return params_; }
  std::optional<std::string> Param(std::string_view name) const;  // case-insensitive name
  void SetParam(std::string_view name, std::string_view value);   // replaces or appends

  // Index of the field, or -1.
  int FieldIndex(std::string_view name) const;
  bool HasField(std::string_view name) const { return FieldIndex(name) >= 0; }
  // Index of the field; throws DataPacketError "table has no field \"X\"" when missing.
  size_t RequireField(std::string_view name) const;
  // Throws DataPacketError naming the first missing field.
  void RequireFields(std::span<const std::string_view> names) const;

  // A new empty table with the same fields and parameters (no rows, no filter).
  DataPacket CopyStructure() const;

  // ---- Rows (indices count all rows, whatever the filter) -------------------------------
  size_t RowCount() const { return rows_.size(); }
  bool Empty() const { return rows_.empty(); }

  const std::string& GetString(size_t row, size_t field) const;
  const std::string& GetString(size_t row, std::string_view field) const;
  bool IsNull(size_t row, std::string_view field) const { return GetString(row, field).empty(); }
  // nullopt for an empty value; throws DataPacketError when the text is not a whole number.
  std::optional<int64_t> GetInteger(size_t row, std::string_view field) const;
  // The whole row, one text per field in field order.
  const std::vector<std::string>& RowValues(size_t row) const;

  // Setting a non-number (or a number out of the type's range) into an integer field throws
  // DataPacketError.
  void SetString(size_t row, size_t field, std::string_view value);
  void SetString(size_t row, std::string_view field, std::string_view value);
  void SetInteger(size_t row, std::string_view field, int64_t value);
  void SetNull(size_t row, std::string_view field) { SetString(row, field, ""); }

  // Appends an empty row, or one with the given (field name, value) pairs; returns its index.
  size_t AppendRow();
  size_t AppendRow(std::span<const std::pair<std::string_view, std::string_view>> values);
  size_t AppendRow(std::initializer_list<std::pair<std::string_view, std::string_view>> values);
  void DeleteRow(size_t row);
  // Removes every row; fields, parameters and the filter stay.
  void EmptyTable();

  // Stable sort of all rows by the given fields, in turn. Text fields compare as text (byte
  // order of the UTF-8 text, letter case significant); integer fields compare as numbers,
  // empty first. Throws DataPacketError for an unknown field.
  void OrderBy(std::span<const std::string_view> fields);
  void OrderBy(std::initializer_list<std::string_view> fields);

  // ---- Filter (the client data-set filter syntax, see filter.h) --------------------------
  // Compiles and activates the filter; an empty or blank text switches filtering off.
  // Throws FilterError for a malformed expression; the previous filter then stays active.
  void SetFilter(std::string_view expression);
  void ClearFilter();
  bool Filtered() const { return filter_ != nullptr; }
  const std::string& FilterText() const { return filter_text_; }
  bool RowVisible(size_t row) const;
  // Indices of the rows that pass the filter (all rows without one), in table order.
  std::vector<size_t> VisibleRows() const;
  size_t VisibleCount() const;

  // First visible row (from `start` on) whose field equals the value without regard to
  // ASCII letter case, in full. Throws DataPacketError for an unknown field.
  std::optional<size_t> FindRow(std::string_view field, std::string_view value,
                                size_t start = 0) const;

 private:
  void CheckRow(size_t row) const;
  void CheckValue(size_t field, std::string_view value) const;

  std::vector<FieldDef> fields_;
  std::vector<TableParam> params_;
  std::vector<std::vector<std::string>> rows_;
  std::shared_ptr<const Filter> filter_;  // compiled filters are immutable, so copies share
  std::string filter_text_;
  PacketEncoding source_encoding_ = PacketEncoding::kUtf8;
};

// The table parameters most tables carry: DEFAULT_ORDER "1", PRIMARY_KEY "1", LCID "1033".
std::vector<TableParam> StandardTableParams();

}  // namespace lumora
