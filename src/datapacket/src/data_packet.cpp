#include "lumora/datapacket/data_packet.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <numeric>

#include "ascii_text.h"
#include "lumora/common/replace_file.h"
#include "lumora/datapacket/filter.h"

namespace lumora {

using datapacket_internal::EqualsIgnoreCase;
using datapacket_internal::FitsIntegerType;
using datapacket_internal::ParseDecimal;

bool FieldDef::IsInteger() const {
  static constexpr std::string_view kIntegerTypes[] = {"i1",  "i2",  "i4",  "i8",
                                                       "ui1", "ui2", "ui4", "ui8"};
  return std::any_of(std::begin(kIntegerTypes), std::end(kIntegerTypes),
                     [&](std::string_view t) { return EqualsIgnoreCase(t, type); });
}

FieldDef StringField(std::string name, int width) {
  return FieldDef{std::move(name), "string", width, {}};
}

FieldDef IntegerField(std::string name) { return FieldDef{std::move(name), "i4", 0, {}}; }

std::vector<TableParam> StandardTableParams() {
  return {{"DEFAULT_ORDER", "1"}, {"PRIMARY_KEY", "1"}, {"LCID", "1033"}};
}

DataPacket::DataPacket() = default;
DataPacket::~DataPacket() = default;
DataPacket::DataPacket(const DataPacket&) = default;
DataPacket& DataPacket::operator=(const DataPacket&) = default;
DataPacket::DataPacket(DataPacket&&) noexcept = default;
DataPacket& DataPacket::operator=(DataPacket&&) noexcept = default;

DataPacket::DataPacket(std::vector<FieldDef> fields, std::vector<TableParam> params)
    : fields_(std::move(fields)), params_(std::move(params)) {
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (fields_[i].name.empty())
      throw DataPacketError(DataPacketErrc::kBadField, "a field has no name");
    // Field names become XML attribute names in every row.
    if (fields_[i].name.find_first_of(" \t\r\n<>&\"'=/") != std::string::npos ||
        fields_[i].name == "RowState") {
      throw DataPacketError(DataPacketErrc::kBadField,
                            "\"" + fields_[i].name + "\" cannot be a field name");
    }
    for (size_t j = 0; j < i; ++j) {
      if (EqualsIgnoreCase(fields_[i].name, fields_[j].name)) {
        throw DataPacketError(DataPacketErrc::kBadField,
                              "field \"" + fields_[i].name + "\" is declared twice");
      }
    }
  }
}

DataPacket DataPacket::LoadFromFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in)
    throw DataPacketError(DataPacketErrc::kOpenFailed,
                          "cannot open table file \"" + file.string() + "\"");
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad())
    throw DataPacketError(DataPacketErrc::kReadFailed,
                          "cannot read table file \"" + file.string() + "\"");
  try {
    return Parse(bytes);
  } catch (const DataPacketError& e) {
    throw DataPacketError(e.code(), "table file \"" + file.string() + "\": " + e.what());
  }
}

void DataPacket::SaveToFile(const std::filesystem::path& file, PacketEncoding encoding) const {
  const std::string image = Serialize(encoding);
  try {
    ReplaceFileAtomically(file, image);
  } catch (const std::system_error& e) {
    throw DataPacketError(DataPacketErrc::kWriteFailed,
                          "cannot write table file \"" + file.string() + "\": " + e.what());
  }
}

std::optional<std::string> DataPacket::Param(std::string_view name) const {
  for (const TableParam& p : params_) {
    if (EqualsIgnoreCase(p.name, name)) return p.value;
  }
  return std::nullopt;
}

void DataPacket::SetParam(std::string_view name, std::string_view value) {
  for (TableParam& p : params_) {
    if (EqualsIgnoreCase(p.name, name)) {
      p.value = value;
      return;
    }
  }
  params_.push_back({std::string(name), std::string(value)});
}

int DataPacket::FieldIndex(std::string_view name) const {
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (EqualsIgnoreCase(fields_[i].name, name)) return static_cast<int>(i);
  }
  return -1;
}

size_t DataPacket::RequireField(std::string_view name) const {
  int index = FieldIndex(name);
  if (index < 0)
    throw DataPacketError(DataPacketErrc::kNoSuchField,
                          "table has no field \"" + std::string(name) + "\"");
  return static_cast<size_t>(index);
}

void DataPacket::RequireFields(std::span<const std::string_view> names) const {
  for (std::string_view name : names) RequireField(name);
}

DataPacket DataPacket::CopyStructure() const {
  DataPacket copy(fields_, params_);
  copy.source_encoding_ = source_encoding_;
  return copy;
}

void DataPacket::CheckRow(size_t row) const {
  if (row >= rows_.size()) {
    throw DataPacketError(DataPacketErrc::kOutOfRange, "row " + std::to_string(row) +
                                                           " is out of range (table has " +
                                                           std::to_string(rows_.size()) + " rows)");
  }
}

void DataPacket::CheckValue(size_t field, std::string_view value) const {
  if (field >= fields_.size()) {
    throw DataPacketError(DataPacketErrc::kOutOfRange,
                          "field index " + std::to_string(field) + " is out of range");
  }
  if (!value.empty() && fields_[field].IsInteger() &&
      !FitsIntegerType(fields_[field].type, value)) {
    throw DataPacketError(DataPacketErrc::kBadValue,
                          "field \"" + fields_[field].name + "\" (" + fields_[field].type +
                              ") takes whole numbers in its range, not \"" + std::string(value) +
                              "\"");
  }
}

const std::string& DataPacket::GetString(size_t row, size_t field) const {
  CheckRow(row);
  if (field >= fields_.size()) {
    throw DataPacketError(DataPacketErrc::kOutOfRange,
                          "field index " + std::to_string(field) + " is out of range");
  }
  return rows_[row][field];
}

const std::string& DataPacket::GetString(size_t row, std::string_view field) const {
  return GetString(row, RequireField(field));
}

std::optional<int64_t> DataPacket::GetInteger(size_t row, std::string_view field) const {
  const std::string& text = GetString(row, field);
  if (text.empty()) return std::nullopt;
  std::optional<int64_t> value = ParseDecimal(text);
  if (!value) {
    throw DataPacketError(DataPacketErrc::kBadValue,
                          "field \"" + std::string(field) + "\" of row " + std::to_string(row) +
                              " is not a whole number: \"" + text + "\"");
  }
  return value;
}

const std::vector<std::string>& DataPacket::RowValues(size_t row) const {
  CheckRow(row);
  return rows_[row];
}

void DataPacket::SetString(size_t row, size_t field, std::string_view value) {
  CheckRow(row);
  CheckValue(field, value);
  rows_[row][field] = value;
}

void DataPacket::SetString(size_t row, std::string_view field, std::string_view value) {
  SetString(row, RequireField(field), value);
}

void DataPacket::SetInteger(size_t row, std::string_view field, int64_t value) {
  SetString(row, RequireField(field), std::to_string(value));
}

size_t DataPacket::AppendRow() {
  rows_.emplace_back(fields_.size());
  return rows_.size() - 1;
}

size_t DataPacket::AppendRow(
    std::span<const std::pair<std::string_view, std::string_view>> values) {
  // Check everything first so that a bad pair appends nothing.
  std::vector<std::string> row(fields_.size());
  for (const auto& [name, value] : values) {
    size_t field = RequireField(name);
    CheckValue(field, value);
    row[field] = value;
  }
  rows_.push_back(std::move(row));
  return rows_.size() - 1;
}

size_t DataPacket::AppendRow(
    std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
  return AppendRow(std::span(values.begin(), values.size()));
}

void DataPacket::DeleteRow(size_t row) {
  CheckRow(row);
  rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(row));
}

void DataPacket::EmptyTable() { rows_.clear(); }

void DataPacket::OrderBy(std::span<const std::string_view> fields) {
  struct Key {
    size_t field;
    bool numeric;
  };
  std::vector<Key> keys;
  keys.reserve(fields.size());
  for (std::string_view name : fields) {
    const size_t field = RequireField(name);
    keys.push_back({field, fields_[field].IsInteger()});
  }
  // Integer fields hold checked decimal texts; an empty one (null) sorts first, as it would
  // in an index of the data set.
  auto number = [](const std::string& text) {
    return text.empty() ? std::optional<int64_t>() : ParseDecimal(text);
  };
  std::stable_sort(rows_.begin(), rows_.end(),
                   [&](const std::vector<std::string>& a, const std::vector<std::string>& b) {
                     for (const Key& key : keys) {
                       const std::string& x = a[key.field];
                       const std::string& y = b[key.field];
                       if (key.numeric) {
                         std::optional<int64_t> nx = number(x), ny = number(y);
                         if (nx != ny) return nx < ny;
                       } else if (int c = x.compare(y); c != 0) {
                         return c < 0;
                       }
                     }
                     return false;
                   });
}

void DataPacket::OrderBy(std::initializer_list<std::string_view> fields) {
  OrderBy(std::span(fields.begin(), fields.size()));
}

void DataPacket::SetFilter(std::string_view expression) {
  if (expression.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    ClearFilter();
    return;
  }
  auto compiled = std::make_shared<const Filter>(Filter::Compile(expression, fields_));
  filter_ = std::move(compiled);
  filter_text_ = expression;
}

void DataPacket::ClearFilter() {
  filter_.reset();
  filter_text_.clear();
}

bool DataPacket::RowVisible(size_t row) const {
  CheckRow(row);
  return filter_ == nullptr || filter_->Matches(rows_[row]);
}

std::vector<size_t> DataPacket::VisibleRows() const {
  std::vector<size_t> visible;
  visible.reserve(rows_.size());
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (filter_ == nullptr || filter_->Matches(rows_[i])) visible.push_back(i);
  }
  return visible;
}

size_t DataPacket::VisibleCount() const {
  if (filter_ == nullptr) return rows_.size();
  return static_cast<size_t>(std::count_if(rows_.begin(), rows_.end(),
                                           [this](const auto& r) { return filter_->Matches(r); }));
}

std::optional<size_t> DataPacket::FindRow(std::string_view field, std::string_view value,
                                          size_t start) const {
  size_t index = RequireField(field);
  for (size_t i = start; i < rows_.size(); ++i) {
    if (EqualsIgnoreCase(rows_[i][index], value) &&
        (filter_ == nullptr || filter_->Matches(rows_[i]))) {
      return i;
    }
  }
  return std::nullopt;
}

}  // namespace lumora
