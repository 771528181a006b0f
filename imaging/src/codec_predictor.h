// Horizontal differencing (Predictor 2) for 8- and 16-bit samples, wrapped around the row
// routine of the LZW and Deflate codecs. Their states derive from TifPredictedState.
#pragma once

#include <cstdint>
#include <memory>

#include "imaging/tif_codec.h"

namespace imaging {

struct TifPredictedState : TifCodecState {
    int predictor = 1;
    bool bigEndian = false;  // 16-bit samples are in big-endian order
    bool encoder = false;
    int (*plainRows)(TifCodec* codec, void* rows, int n) = nullptr;
    std::unique_ptr<uint8_t[]> diffRow;  // the encoder differences a copy of each row here
};

// Finishes a codec made by TifNewCodec around a TifPredictedState: records the byte order
// and the plain row routine, and installs the Predictor control.
void TifPredictorAttach(TifCodec* codec, const TifCodecParams& params, bool encoder);

}  // namespace imaging
