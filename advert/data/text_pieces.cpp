// The advertisement, eight pieces joined in this order at start-up. It is shown one word per beat
// of the tune; every space ends a word, so each space after the first of a run is an empty word: a
// beat of pause. "\xFA" is the small centred dot of the adapter's character set.
#include "advert.h"

const char* const text_pieces[8] = {
    " welcome    to the smokestack bbs   \xFA\xFA\xFA   the board where the hottest downloads rise "
    "to the top!   ",
    "  two nodes   14400 baud  (v.32bis)   ansi/rip/ascii  online 24 hours  seven days a week  "
    "since 1992    ",
    " it's never busy!   ",
    " 3 gigs of shareware online  ",
    " demos   mods  games  source code  door games    ",
    " message bases :  fidonet + local echoes  ",
    " new users get 60 minutes a day and a 1/3 upload ratio  no fees!  ",
    " call (555) 0199-4242 tonight!   sysop: ash \xFA  =)    ",
};
