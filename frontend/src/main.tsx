import "./shell/early_settings";
import "./index.css";
import { boot } from "./boot";

boot();
