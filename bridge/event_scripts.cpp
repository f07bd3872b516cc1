// The scripts through which pages learn of their listeners and receive events: the registration script
// (a listener's entry in the page's listener table) and the delivery script (one emission to the listed
// listeners).
#include <string>

#include "bridge/answer_script.hpp"
#include "bridge/events.hpp"
#include "support/json_text.hpp"

namespace pellanova {

namespace {

// The listener ids as a JSON array ("[0,1]"), as both forms of a delivery hand them to the page.
std::string id_list(const std::vector<std::uint32_t>& ids) {
  std::string list = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) list.push_back(',');
    list.append(std::to_string(ids[i]));
  }
  list.push_back(']');
  return list;
}

}  // namespace

std::string EventHub::registration_script(const std::string& event, const EventTarget& target, std::uint32_t id,
                                          std::uint32_t handler) {
  // The event name goes in as a JSON string; the id as its decimal text.
  const std::string name = support::json_text(Json(event));
  std::string script = "(function () {\n  const tableName = '";
  script.append(kListenersObjectName)
      .append("';\n"
              "  if (!Object.prototype.hasOwnProperty.call(window, tableName)) {\n"
              "    Object.defineProperty(window, tableName, { value: Object.create(null) });\n"
              "  }\n"
              "  const table = window[tableName];\n"
              "  const name = ")
      .append(name)
      .append(";\n"
              "  if (!(name in table)) {\n"
              "    Object.defineProperty(table, name, { value: Object.create(null) });\n"
              "  }\n"
              "  Object.defineProperty(table[name], '")
      .append(std::to_string(id))
      .append("', { value: { target: ")
      .append(support::json_text(target.to_json()))
      .append(", handlerId: ")
      .append(std::to_string(handler))
      .append(" }, configurable: true });\n})()");
  return script;
}

std::string EventHub::delivery_script(std::string_view event, std::string_view payload_json,
                                      const std::vector<std::uint32_t>& ids) {
  std::string script = "(function () { const fn = window['";
  script.append(kListenersFunctionName).append("']; fn && fn({event: '").append(event).append("', payload: ");
  script.append(answer_expression(payload_json)).append("}, ").append(id_list(ids)).append(") })()");
  return script;
}

std::vector<std::string> EventHub::delivery_arguments(std::string_view event, std::string_view payload_json,
                                                      const std::vector<std::uint32_t>& ids) {
  std::string object = "{\"event\":";
  object.append(support::json_text(Json(std::string(event)))).append(",\"payload\":").append(payload_json);
  object.push_back('}');
  return {std::move(object), id_list(ids)};
}

}  // namespace pellanova
