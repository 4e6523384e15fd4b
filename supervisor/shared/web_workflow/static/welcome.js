(async()=>{const $=i=>document.getElementById(i);
try{const v=await(await fetch("/lk/version.json")).json();
$("version").textContent=v.version+" ("+v.build_date+")";$("board").textContent=v.board_name;
$("ip").textContent=v.ip+(v.port!=80?":"+v.port:"");
const d=await(await fetch("/lk/devices.json")).json();
if(!d.total){$("devices").innerHTML="<li>No other devices found.</li>"}
for(const x of d.devices){const li=document.createElement("li");const a=document.createElement("a");
a.href="http://"+x.ip+":"+x.port+"/";a.textContent=x.instance_name||x.hostname;li.append(a);$("devices").append(li)}
}catch(e){$("version").textContent="unavailable: "+e}})();
