import { use_appearance } from "../appearance";

// The confirmation panel until its view arrives; the program keeps this window hidden for now.
export function ReviewView() {
  use_appearance();
  return (
    <div className="review-stage">
      <div className="review-panel">
        <h1>Vornask</h1>
        <p className="review-note">确认窗口正在开发中，敬请期待。</p>
      </div>
    </div>
  );
}
