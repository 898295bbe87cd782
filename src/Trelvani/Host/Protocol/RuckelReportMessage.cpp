/*
 * Converts stutter reports between structs, JSON and event packets. The report and its radio part
 * go through field lists, while the load part is written and read by hand so that bad values fall
 * back to defaults. Both parts are nested in the report as optional fields. After decoding, the
 * packet reader also checks that the report's counts and lists agree with each other.
 */
#include "Trelvani/Host/Protocol/RuckelReportMessage.h"

#include "Trelvani/Protocol/InputEventCodec.h"
#include "Trelvani/Protocol/JsonFields.h"
#include "Trelvani/Protocol/JsonPayload.h"
#include "Trelvani/Protocol/PacketError.h"

namespace Trelvani {

// The field lists, in reading order. A load has no list: it reads leniently.
namespace {
constexpr auto radioFields = [](auto& f, auto& r) {
  f.required("wifi", r.wifi);
  f.optional("channel", r.channel);
  f.optional("band", r.band);
  f.optional("rssi", r.rssi);
  f.required("vm", r.vm);
  f.required("battery", r.battery);
  f.required("lowPower", r.lowPower);
};

constexpr auto reportFields = [](auto& f, auto& r) {
  f.required("periodMs", r.periodMs);
  f.required("activeMs", r.activeMs);
  f.required("packets", r.packets);
  f.required("stalls", r.stalls);
  f.required("bigStalls", r.bigStalls);
  f.required("maxExcessMs", r.maxExcessMs);
  f.required("onsetsMs", r.onsetsMs);
  f.required("bigStallMs", r.bigStallMs);
  f.required("timestamp", r.timestamp);
  f.optional("radio", r.radio);
  f.optional("load", r.load);
};
}  // namespace

nlohmann::json toJson(const RuckelRadio& r) { return Json::write(r, radioFields); }

nlohmann::json toJson(const RuckelLoad& l) { return {{"load1", l.load1}, {"cores", l.cores}}; }

nlohmann::json toJson(const RuckelReport& r) { return Json::write(r, reportFields); }

template <>
RuckelRadio fromJson<RuckelRadio>(const nlohmann::json& o) {
  return Json::read<RuckelRadio>(o, "RuckelRadio", radioFields);
}

// A load never fails to read: what is missing or mistyped reads as a load
// that grades nothing (load1 -1, cores 0).
template <>
RuckelLoad fromJson<RuckelLoad>(const nlohmann::json& o) {
  RuckelLoad l;
  if (!o.is_object()) return l;
  // Whole numbers are accepted here, so a load1 of 2 reads as 2.0. The cores check below is
  // stricter: 8.0 is not an integer in JSON terms and leaves the default.
  if (auto it = o.find("load1"); it != o.end() && it->is_number()) l.load1 = it->get<double>();
  if (auto it = o.find("cores"); it != o.end() && it->is_number_integer()) l.cores = it->get<std::int64_t>();
  return l;
}

template <>
RuckelReport fromJson<RuckelReport>(const nlohmann::json& o) {
  return Json::read<RuckelReport>(o, "RuckelReport", reportFields);
}

EventPacket toEventPacket(const RuckelReport& report) {
  auto made = JsonPayload::packet(TypeCode::ruckelReport, report.timestamp, toJson(report));
  if (made.ok()) return std::move(made).value();
  return EventPacket{TypeCode::ruckelReport, report.timestamp, {}};
}

RuckelReport toRuckelReport(const EventPacket& packet) {
  RuckelReport r = JsonPayload::read(packet, TypeCode::ruckelReport, fromJson<RuckelReport>);
  // The two lists must be equally long and within the onset limit. Big stalls are a subset of the
  // stalls, so 3 stalls with 4 big ones is refused and 3 with 3 passes. The size is unsigned,
  // hence the cast of the limit.
  const bool valid = r.onsetsMs.size() <= static_cast<std::size_t>(RuckelThresholds::maxOnsetsPerReport) &&
                     r.onsetsMs.size() == r.bigStallMs.size() && r.activeMs >= 0 && r.stalls >= 0 &&
                     r.bigStalls >= 0 && r.bigStalls <= r.stalls;
  if (!valid) throw PacketError(PacketError::invalidPayload);
  return r;
}

}  // namespace Trelvani
