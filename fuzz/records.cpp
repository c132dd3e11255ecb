// The service's replies: each record decoded from a whole reply, and each
// list both whole and as the client streams it (through the quick reader
// where it applies, else element by element), and lists of flat records as
// they arrive, record by record. The paths must agree, record for record and
// error for error, since the same reply takes either one depending on the
// call.

#include "lib/records.h"

#include <vector>

#include "fuzz_support.h"
#include "nimbara-cli-sdk/common/rest/client.h"
#include "plugin/resources/pellor/list_decoder.h"

namespace {

using kelvane::fuzz::Fail;
using nbsdk::rest::Target;

template <class T>
void DecodeRecord(const std::optional<nlohmann::json>& reply) {
  if (!reply) return;
  T record{};
  (void)Target::JSON(record).Decode(*reply);
}

// `Whole` is the list type the client decodes a whole reply into.
template <class T, class Whole = std::vector<T>>
void DecodeList(std::string_view body, const std::optional<nlohmann::json>& reply, size_t split,
                const char* type) {
  std::vector<T> streamed;
  kelvane::resources::pellor::ListDecoder<T> decoder(streamed, type);
  // The body arrives in pieces; where it is cut must not matter.
  split = split % (body.size() + 1);
  if (decoder.Write(body.substr(0, split)) || decoder.Write(body.substr(split))) return;
  const bool streamedOk = !decoder.Finish();

  if constexpr (kelvane::resources::pellor::FlatRecord<T>) {
    // Decoded as it arrives, in pieces of any size, a list of flat records
    // must give the records and the very error text of the whole reply.
    std::vector<T> piecewise;
    kelvane::resources::pellor::RecordStream<T> stream(
        [&](const T& record) { piecewise.push_back(record); }, type);
    const size_t piece = split % 61 + 1;
    nbsdk::MaybeError streamErr;
    for (size_t at = 0; at < body.size() && !streamErr; at += piece)
      streamErr = stream.Write(body.substr(at, piece));
    if (!streamErr) streamErr = stream.Finish();
    std::vector<T> held;
    kelvane::resources::pellor::ListDecoder<T> whole(held, type);
    nbsdk::MaybeError wholeErr = whole.Write(body);
    if (!wholeErr) wholeErr = whole.Finish();
    if (streamErr.has_value() != wholeErr.has_value() ||
        (streamErr && streamErr->Message() != wholeErr->Message()))
      Fail("a list decoded as it arrives fails differently from the list decoded whole");
    if (!wholeErr && !(piecewise == held))
      Fail("a list decoded as it arrives holds other records than the list decoded whole");
  }

  if (!reply) return;  // refused before decoding, whole or streamed alike
  Whole whole;
  const bool wholeOk = !Target::JSON(whole).Decode(*reply);
  if (streamedOk != wholeOk) Fail("a list decodes differently streamed and whole");
  if (!wholeOk) return;
  if (streamed.size() != whole.size())
    Fail("a list streamed holds a different number of records than decoded whole");
  if constexpr (requires(const T& a) { a == a; }) {
    // The quick reader fills these records when it takes the reply; what it
    // fills must be what the full decoder would.
    for (size_t i = 0; i < whole.size(); ++i)
      if (!(streamed[i] == whole[i])) Fail("a record streamed differs from the record decoded whole");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body = kelvane::fuzz::Text(data, size);
  const uint8_t pick = kelvane::fuzz::TakeByte(body);
  const size_t split = kelvane::fuzz::TakeByte(body);
  const auto reply = kelvane::fuzz::ReadReply(body);
  namespace lib = kelvane::lib;
  switch (pick % 8) {
    case 0:
      DecodeRecord<lib::Cluster>(reply);
      DecodeList<lib::Cluster>(body, reply, split, "[]Cluster");
      break;
    case 1:
      DecodeRecord<lib::Worker>(reply);
      DecodeList<lib::Worker>(body, reply, split, "[]Worker");
      break;
    case 2:
      DecodeRecord<lib::VLAN>(reply);
      DecodeList<lib::VLAN>(body, reply, split, "[]VLAN");
      break;
    case 3:
      DecodeRecord<lib::Subnet>(reply);
      DecodeList<lib::Subnet>(body, reply, split, "[]Subnet");
      break;
    case 4:
      DecodeRecord<lib::MachineType>(reply);
      DecodeList<lib::MachineType, lib::MachineTypes>(body, reply, split, "MachineTypes");
      break;
    case 5: {
      if (!reply) break;
      lib::MachineTypes types;
      if (!Target::JSON(types).Decode(*reply)) types.Sort();
      break;
    }
    case 6: {
      if (!reply) break;
      lib::ServiceBindResponse bound;
      if (!Target::JSON(bound).Decode(*reply)) {
        // Shown to the user as JSON: it must be JSON that reads back.
        if (!nlohmann::json::accept(bound.JSON())) Fail("a bind reply renders as invalid JSON");
      }
      break;
    }
    default:
      DecodeRecord<lib::VLANProperties>(reply);
      DecodeRecord<lib::SubnetProperties>(reply);
      break;
  }
  return 0;
}
