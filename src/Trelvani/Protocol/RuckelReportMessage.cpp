/*
 * Carries a report of stalls, with optional radio and load details, between its struct, a JSON
 * form and an event packet. Reading is strict for the report and tolerant for the load, which
 * falls back to defaults. Rules that span several fields are checked in toRuckelReport, after
 * decoding, so fromJson alone can return a report that toRuckelReport would refuse.
 */
#include "Trelvani/Protocol/RuckelReportMessage.h"

#include "Trelvani/Protocol/InputEventCodec.h"
#include "Trelvani/Protocol/JsonFields.h"
#include "Trelvani/Protocol/JsonPayload.h"
#include "Trelvani/Protocol/PacketError.h"

namespace Trelvani {

namespace {
std::vector<std::int64_t> integers(const nlohmann::json& o, std::string_view key) {
  const auto& list = Json::member(o, key);
  // Needed before the loop: iterating a JSON object walks its values, and a lone number counts as
  // one element, so without this "onsetsMs": 5 would read as [5].
  if (!list.is_array()) throw DecodingError(DecodingError::typeMismatch, "Expected an array for key \"" + std::string(key) + "\".");
  std::vector<std::int64_t> out;
  for (const auto& item : list) out.push_back(Json::as<std::int64_t>(item, key));
  return out;
}
}  // namespace

nlohmann::json toJson(const RuckelRadio& r) {
  nlohmann::json o = {{"wifi", r.wifi}, {"vm", r.vm}, {"battery", r.battery}, {"lowPower", r.lowPower}};
  Json::putOptional(o, "channel", r.channel);
  Json::putOptional(o, "band", r.band);
  Json::putOptional(o, "rssi", r.rssi);
  return o;
}

// A braced list whose items are all pairs starting with a string becomes a JSON object, not an
// array.
nlohmann::json toJson(const RuckelLoad& l) { return {{"load1", l.load1}, {"cores", l.cores}}; }

nlohmann::json toJson(const RuckelReport& r) {
  nlohmann::json o = {{"periodMs", r.periodMs}, {"activeMs", r.activeMs},       {"packets", r.packets},
                      {"stalls", r.stalls},     {"bigStalls", r.bigStalls},     {"maxExcessMs", r.maxExcessMs},
                      {"onsetsMs", r.onsetsMs}, {"bigStallMs", r.bigStallMs},   {"timestamp", r.timestamp}};
  // An absent radio or load leaves its key out altogether instead of writing null.
  if (r.radio) o["radio"] = toJson(*r.radio);
  if (r.load) o["load"] = toJson(*r.load);
  return o;
}

template <>
RuckelRadio fromJson<RuckelRadio>(const nlohmann::json& o) {
  Json::object(o, "RuckelRadio");
  RuckelRadio r;
  r.wifi = Json::field<std::string>(o, "wifi");
  r.channel = Json::optionalField<std::int64_t>(o, "channel");
  r.band = Json::optionalField<std::string>(o, "band");
  r.rssi = Json::optionalField<std::int64_t>(o, "rssi");
  r.vm = Json::field<bool>(o, "vm");
  r.battery = Json::field<bool>(o, "battery");
  r.lowPower = Json::field<bool>(o, "lowPower");
  return r;
}

// A load never fails to read: what is missing or mistyped reads as a load
// that grades nothing (load1 -1, cores 0).
template <>
RuckelLoad fromJson<RuckelLoad>(const nlohmann::json& o) {
  RuckelLoad l;
  if (!o.is_object()) return l;
  // Each field falls back on its own, and the two tests differ: load1 takes any number, cores only
  // an integer. {"load1": 2, "cores": 8.0} gives load1 2.0 and cores 0.
  if (auto it = o.find("load1"); it != o.end() && it->is_number()) l.load1 = it->get<double>();
  if (auto it = o.find("cores"); it != o.end() && it->is_number_integer()) l.cores = it->get<std::int64_t>();
  return l;
}

template <>
RuckelReport fromJson<RuckelReport>(const nlohmann::json& o) {
  Json::object(o, "RuckelReport");
  RuckelReport r;
  r.periodMs = Json::field<std::int64_t>(o, "periodMs");
  r.activeMs = Json::field<std::int64_t>(o, "activeMs");
  r.packets = Json::field<std::int64_t>(o, "packets");
  r.stalls = Json::field<std::int64_t>(o, "stalls");
  r.bigStalls = Json::field<std::int64_t>(o, "bigStalls");
  r.maxExcessMs = Json::field<std::int64_t>(o, "maxExcessMs");
  r.onsetsMs = integers(o, "onsetsMs");
  r.bigStallMs = integers(o, "bigStallMs");
  r.timestamp = Json::field<std::uint64_t>(o, "timestamp");
  // Nothing is caught here, so a radio that fails to read fails the whole report.
  if (const auto* radio = Json::optionalMember(o, "radio")) r.radio = fromJson<RuckelRadio>(*radio);
  // A malformed load still sets r.load: "load": "x" gives a load holding the defaults, which is
  // not the same as no load.
  if (const auto* load = Json::optionalMember(o, "load")) r.load = fromJson<RuckelLoad>(*load);
  return r;
}

// A failure to build the packet is not reported; the caller gets one with the same type and
// timestamp and an empty payload.
EventPacket toEventPacket(const RuckelReport& report) {
  auto made = JsonPayload::packet(TypeCode::ruckelReport, report.timestamp, toJson(report));
  if (made.ok()) return std::move(made).value();
  return EventPacket{TypeCode::ruckelReport, report.timestamp, {}};
}

RuckelReport toRuckelReport(const EventPacket& packet) {
  RuckelReport r = JsonPayload::read(packet, TypeCode::ruckelReport, fromJson<RuckelReport>);
  // The two lists belong together by index, so their lengths must match: three onsets with two
  // bigStallMs entries are refused. Big stalls are a subset of the stalls, so stalls 2 with
  // bigStalls 3 is refused as well. Both lists may be empty.
  const bool valid = r.onsetsMs.size() <= static_cast<std::size_t>(RuckelThresholds::maxOnsetsPerReport) &&
                     r.onsetsMs.size() == r.bigStallMs.size() && r.activeMs >= 0 && r.stalls >= 0 &&
                     r.bigStalls >= 0 && r.bigStalls <= r.stalls;
  if (!valid) throw PacketError(PacketError::invalidPayload);
  return r;
}

}  // namespace Trelvani
