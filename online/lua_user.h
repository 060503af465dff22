// The user account functions of the script states: the local user and the
// lobby account (User_Login, User_ID, User_Name, User_GetValue, ...), and
// Server_GetValue over the remote-server database.
//
// Game scripts (templates, triggers, downloaded scenarios) get every function
// but the three login functions, and of the functions that change the account
// they get refusing ones: User_SetEmail, User_SetReferrer, User_SetOnlineValue,
// AddFriend and DeleteFriend raise "<name> is not available to game scripts"
// there and change or send nothing. Only the interface state changes the account.
//
// Threads: the interface state calls them on the main thread, game scripts on
// the step thread; each call holds the online client's account lock while it
// reads or changes the client, and the user value database through a shared
// pointer of its own while it uses it.
#pragma once

#include "script/state.h"

// Registers the user-account globals; flag 0 (game scripts) leaves the login
// functions out and refuses the account changes.
void LuaSetUp_User(LuaState* L, int flag);

// Server_GetValue(name): the value of that name in the remote-server table
// data: a Number, a String, a Boolean for the texts "true" and "false", or nil
// when there is none; no value when the query fails.
int Server_GetValue(LuaState* L);
