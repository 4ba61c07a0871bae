/*
 * Defines the static records behind the test types of records.h: one info object per type, built
 * from name tables, element record tables and, for SEQUENCEs, optional numbers. Each record's
 * first part pairs the factory createValue<T> with the type's universal tag: 10 for ENUMERATED, 16
 * for SEQUENCE, and 0 for the CHOICEs and the open type. The runtime makes and codes values from
 * these records, so every table must agree in order and length with the field lists in the
 * header's comments.
 */
#include "records.h"

namespace rec {

using namespace ASN1;

namespace {
// Marks, in the id tables, a field that has no optional number.
unsigned const M = MandatoryField;

// The 13 root names of ErrorCause, in value order 0..12.
char const* const errorCauseNames[] = {
    "invalidParams",    "insufficientResources", "invalidSlot",    "slotNotExists", "unexpectedMsgType", "internal",
    "unsupported",      "reconnectionFail",      "disconnectFail", "connectFail",   "busError",          "slotIdBusy",
    "destroyInProgress"};
// A name ending in =n takes n as its value, like speak(4) in the header; unnumbered names take
// values in order, as ASN.1 numbers them.
char const* const standbyStateNames[] = {"initial", "learn", "listen", "speak=4", "standby=8", "active=16"};
char const* const radioStandbyNames[] = {"not-use=-1", "active", "standby"};
char const* const payloadNames[] = {"ptPCMU", "pt1",    "pt2",  "ptG723", "pt4",  "pt5",    "pt6",      "pt7",
                                    "ptPCMA", "ptG722", "pt10", "pt11",   "pt12", "ptG728", "ptR2S=123"};

// Indexed by alternative: connect (2) carries an Int1023 and userData (8) an OCTET STRING; every
// other alternative is NULL.
void const* const commandInfos[] = {&Null::theInfo,         &Null::theInfo, &Int1023::theInfo, &Null::theInfo,
                                    &Null::theInfo,         &Null::theInfo, &Null::theInfo,    &Null::theInfo,
                                    &OCTET_STRING::theInfo, &Null::theInfo, &Null::theInfo,    &Null::theInfo,
                                    &Null::theInfo,         &Null::theInfo, &Null::theInfo};
char const* const commandNames[] = {"query",    "testBpc",  "connect",    "disconnect", "create",
                                    "destroy",  "activate", "deactivate", "userData",   "ioctl",
                                    "trunkCfg", "clockCfg", "ping",       "display",    "protoZarn"};
// success is NULL; error carries an ErrorCause.
void const* const responseInfos[] = {&Null::theInfo, &ErrorCause::theInfo};
char const* const responseNames[] = {"success", "error"};
void const* const pduInfos[] = {&Command::theInfo, &Response::theInfo, &Null::theInfo};
char const* const pduNames[] = {"command", "response", "signal"};
// The root alternatives x, y and z come first, then the extension w.
void const* const altInfos[] = {&Null::theInfo, &Int255::theInfo, &Rec::theInfo, &IA5String::theInfo};
char const* const altNames[] = {"x", "y", "z", "w"};

// seq and slot have optional numbers 0 and 1; pdu is mandatory.
void const* const messageInfos[] = {&INTEGER::theInfo, &Int1023::theInfo, &PDU::theInfo};
unsigned const messageIds[] = {0, 1, M};
char const* const messageNames[] = {"seq", "slot", "pdu"};
void const* const innerInfos[] = {&Int7::theInfo};
unsigned const innerIds[] = {M};
char const* const innerNames[] = {"b"};
// All six fields, root first and then the extensions d and e. recIds covers only the four root
// fields; the extensions' ids 2 and 3 follow the root's 0 and 1.
void const* const recInfos[] = {&Int7::theInfo,  &BOOLEAN::theInfo, &IA5String::theInfo,
                                &Inner::theInfo, &INTEGER::theInfo, &OCTET_STRING::theInfo};
unsigned const recIds[] = {M, 0, 1, M};
char const* const recNames[] = {"a", "b", "c", "inner", "d", "e"};
void const* const optInfos[] = {&INTEGER::theInfo, &BOOLEAN::theInfo};
unsigned const optIds[] = {0, 1};
char const* const optNames[] = {"x", "y"};

// One entry per All field, in the enum's order. typed uses RecOpenInfo rather than a plain
// open-type record, and ext2 reuses IA5String's.
void const* const allInfos[] = {&Null::theInfo,
                                &BOOLEAN::theInfo,
                                &INTEGER::theInfo,
                                &Int7::theInfo,
                                &Int1023::theInfo,
                                &IntSigned8::theInfo,
                                &Int32u::theInfo,
                                &IntWide::theInfo,
                                &IntFrom0::theInfo,
                                &IntExt15::theInfo,
                                &StandbyState::theInfo,
                                &ErrorCause::theInfo,
                                &RadioStandby::theInfo,
                                &OBJECT_IDENTIFIER::theInfo,
                                &BIT_STRING::theInfo,
                                &OCTET_STRING::theInfo,
                                &IA5String::theInfo,
                                &NumericString::theInfo,
                                &PrintableString::theInfo,
                                &BMPString::theInfo,
                                &Alt::theInfo,
                                &RecList::theInfo,
                                &IntList::theInfo,
                                &NameSet::theInfo,
                                &OpenData::theInfo,
                                &RecOpenInfo,
                                &GeneralizedTime::theInfo,
                                &Rec::theInfo,
                                &IA5String::theInfo};
// 27 entries for the 27 root fields. The nine optional ones are numbered 0..8 in field order, and
// ext1 and ext2 continue with 9 and 10.
unsigned const allIds[] = {M, M, M, M, 0, M, M, M, M, M, M, M, 1, 2, M, M, M, M, M, 3, M, M, 4, 5, 6, 7, 8};
char const* const allNames[] = {"n",   "f",    "i",    "i7",    "i1023", "s8",    "u32",  "wide", "from0", "x15",
                                "st",  "err",  "rs",   "oid",   "bits",  "oct",   "ia5",  "num",  "pr",    "bmp",
                                "alt", "list", "ints", "names", "open",  "typed", "time", "ext1", "ext2"};
}  // namespace

// After the tag come the extensible flag, the largest value named and the name count: ErrorCause's
// 12 and 13 match its table, and Payload's 123 is ptR2S.
EnumeratedInfo const ErrorCause::theInfo = {{&createValue<ErrorCause>, 10}, true, 12, errorCauseNames, 13};
EnumeratedInfo const StandbyState::theInfo = {{&createValue<StandbyState>, 10}, false, 16, standbyStateNames, 6};
EnumeratedInfo const RadioStandby::theInfo = {{&createValue<RadioStandby>, 10}, false, 1, radioStandbyNames, 3};
EnumeratedInfo const Payload::theInfo = {{&createValue<Payload>, 10}, false, 123, payloadNames, 15};

// The two counts are the root and total alternatives: Alt has 3 and 4 (x..z plus w), and the
// others have equal counts.
ChoiceInfo const Command::theInfo = {{&createValue<Command>, 0}, true, commandInfos, 15, 15, nullptr, commandNames};
ChoiceInfo const Response::theInfo = {{&createValue<Response>, 0}, false, responseInfos, 2, 2, nullptr, responseNames};
ChoiceInfo const PDU::theInfo = {{&createValue<PDU>, 0}, false, pduInfos, 3, 3, nullptr, pduNames};
ChoiceInfo const Alt::theInfo = {{&createValue<Alt>, 0}, true, altInfos, 3, 4, nullptr, altNames};

// After the id table come the root field count, the extension count and the number of optional
// root fields: Message 3, 0, 2; Rec 4, 2, 2; All 27, 2, 9.
SequenceInfo const Message::theInfo = {
    {&createValue<Message>, 16}, false, messageInfos, messageIds, 3, 0, 2, nullptr, nullptr, messageNames};
SequenceInfo const Inner::theInfo = {
    {&createValue<Inner>, 16}, false, innerInfos, innerIds, 1, 0, 0, nullptr, nullptr, innerNames};
SequenceInfo const Rec::theInfo = {
    {&createValue<Rec>, 16}, true, recInfos, recIds, 4, 2, 2, nullptr, nullptr, recNames};
SequenceInfo const Opt::theInfo = {
    {&createValue<Opt>, 16}, false, optInfos, optIds, 2, 0, 2, nullptr, nullptr, optNames};
SequenceInfo const All::theInfo = {
    {&createValue<All>, 16}, true, allInfos, allIds, 27, 2, 9, nullptr, nullptr, allNames};

// Open values made from this record hold a Rec, which randomAll relies on when it casts the typed
// field's data.
TypeConstrainedOpenInfo const RecOpenInfo = {{&TypeConstrainedOpenData::create, 0}, &Rec::theInfo};

}  // namespace rec
