#pragma once
// The thumbnail thread of the filmstrip. Not built yet: the App never creates one, but owns
// the slot for it.

struct ThumbService {};
