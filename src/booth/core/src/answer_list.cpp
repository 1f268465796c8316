#include "lumora/booth/answer_list.h"

#include "lumora/booth/booth_settings.h"
#include "lumora/datapacket/data_packet.h"
#include "lumora/protocol/ascii.h"

namespace lumora::booth {

void ApplyRadioAnswers(DataPacket& answers, std::string_view page,
                       const std::vector<RadioAnswer>& radios) {
  for (const RadioAnswer& radio : radios) {
    bool found = false;
    for (std::size_t row = 0; row < answers.RowCount(); ++row) {
      if (!protocol::EqualsIgnoreCase(answers.GetString(row, "filename"), page) ||
          !protocol::EqualsIgnoreCase(answers.GetString(row, "name"), radio.name)) {
        continue;
      }
      found = true;
      if (answers.GetString(row, "value") == "." && radio.answer != ".") {
        answers.SetString(row, "value", radio.answer);
      }
      break;
    }
    if (!found) {
      const std::string index = std::to_string(answers.RowCount() + 1);
      answers.AppendRow({{"index", index},
                         {"filename", page},
                         {"name", radio.name},
                         {"value", radio.answer}});
    }
  }
}

std::string AnswerListText(const DataPacket& answers) {
  std::string text;
  for (std::size_t row = 0; row < answers.RowCount(); ++row) {
    text += TrimText(answers.GetString(row, "value")) + ";";
  }
  return text;
}

}  // namespace lumora::booth
