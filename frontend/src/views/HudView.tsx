import { use_appearance } from "../appearance";

// The dictation capsule until its view arrives; the program keeps this window hidden for now.
export function HudView() {
  use_appearance();
  return (
    <div className="hud-stage">
      <div className="hud-capsule">
        <span className="hud-mode">Vornask</span>
        <span className="hud-detail">听写提示正在开发中</span>
      </div>
    </div>
  );
}
