#pragma once

#include <memory>
#include <utility>

#include "imageio/picture.h"

// A picture that several holders read without a copy of its pixels each: copying a
// TSharedPicture copies a reference. The picture itself is never changed once it is shared;
// a holder that wants a different one (a flipped source) makes a new picture and assigns it,
// and every other holder keeps the old. Empty, it reads as the empty 0 x 0 picture.
class TSharedPicture {
public:
    TSharedPicture() = default;
    // Takes the picture over (implicit, so a TPicture32 can be assigned directly).
    TSharedPicture(TPicture32 picture) : picture_(std::make_shared<const TPicture32>(std::move(picture))) {}

    const TPicture32& operator*() const { return picture_ ? *picture_ : EmptyPicture(); }
    const TPicture32* operator->() const { return &**this; }

    // Whether both hold the one same picture in memory (not merely equal pixels).
    bool SharesWith(const TSharedPicture& other) const { return picture_ && picture_ == other.picture_; }

private:
    static const TPicture32& EmptyPicture()
    {
        static const TPicture32 empty;
        return empty;
    }

    std::shared_ptr<const TPicture32> picture_;
};
