// The main page's entry imports this first, so its settings request goes out before React's
// modules are evaluated (about 15 ms of the page's start): the answer comes back meanwhile, and
// the window it lets the page ask for is on its way while React draws instead of after.
import { request_first_settings } from "./first_settings";

request_first_settings();
