#pragma once
// The updated test of both post views.

#include "content/article.hpp"

namespace views {

// Any difference counts, in either direction and in the time of day too, although the
// views show only the dates.
inline bool wasUpdated(const Article& article)
{
    return article.updated() != article.firstPublished();
}

}  // namespace views
