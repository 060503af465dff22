// Stand-in for the engine text queue until the interface is built: set-up
// creates it empty and shut-down deletes it.
#pragma once

class cchat_queue {};
