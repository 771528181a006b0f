// Codec families not built yet: creating one fails, as for a compression without a codec.
// Each family replaces its pair here with its own file.
#include "imaging/tif_codec.h"

TifCodec* TifCreateFaxDecoder(const TifCodecParams&) {
    return nullptr;
}
TifCodec* TifCreateFaxEncoder(const TifCodecParams&) {
    return nullptr;
}
TifCodec* TifCreateLzwDecoder(const TifCodecParams&) {
    return nullptr;
}
TifCodec* TifCreateLzwEncoder(const TifCodecParams&) {
    return nullptr;
}
TifCodec* TifCreatePackBitsDecoder(const TifCodecParams&) {
    return nullptr;
}
TifCodec* TifCreatePackBitsEncoder(const TifCodecParams&) {
    return nullptr;
}
TifCodec* TifCreateZipDecoder(const TifCodecParams&) {
    return nullptr;
}
TifCodec* TifCreateZipEncoder(const TifCodecParams&) {
    return nullptr;
}
