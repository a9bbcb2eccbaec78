import "./index.css";
import { start_main_page } from "./shell/first_settings";

// The first script holds only what asks for the settings and, once they answer, for the window.
// React and the shell, some fifty times its size, come in a script of their own fetched after
// it: compiled as part of the first script, they held the settings request back by 30-40 ms.
start_main_page(() => void import("./boot").then(({ boot }) => boot()));
